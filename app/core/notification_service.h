#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

// Local notifications have no effect on this desktop platform; the operations exist for their callers.
class NotificationService final
{
public:
    static NotificationService& instance();

    QCoro::Task<void> initialize();
    QCoro::Task<void> scheduleAppointmentReminder(QString agendamentoId, QDateTime quando, QString texto);
    QCoro::Task<void> cancelAppointmentReminder(QString agendamentoId);
    bool isInitialized() const { return m_initialized; }

private:
    NotificationService() = default;
    bool m_initialized = false;
};
