#include "notification_service.h"

NotificationService& NotificationService::instance()
{
    static NotificationService service;
    return service;
}

QCoro::Task<void> NotificationService::initialize()
{
    co_return;
}

QCoro::Task<void> NotificationService::cancelAppointmentReminder(QString)
{
    co_return;
}
