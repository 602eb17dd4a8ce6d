/*
 * Answers notification requests with coroutines that finish without doing anything, so callers can
 * await them as usual.
 */
#include "notification_service.h"

NotificationService& NotificationService::instance()
{
    static NotificationService service;
    return service;
}

QCoro::Task<void> NotificationService::initialize()
{
    // The co_return makes this body a coroutine, which is what gives the caller a Task.
    co_return;
}

QCoro::Task<void> NotificationService::scheduleAppointmentReminder(QString agendamentoId, QDateTime quando,
                                                                   QString texto)
{
    Q_UNUSED(agendamentoId);
    Q_UNUSED(quando);
    Q_UNUSED(texto);
    co_return;
}

QCoro::Task<void> NotificationService::cancelAppointmentReminder(QString)
{
    co_return;
}
