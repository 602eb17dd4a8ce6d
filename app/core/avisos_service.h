#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

// What the notification bell lists: the user's unread notices and the due appointment reminders, and
// marking one of them read. Each item carries `_kind`: "SISTEMA" for a notice, "AGENDA" for a reminder.
class AvisosService final
{
public:
    static bool isLembrete(const QJsonObject& item);

    // Notices first (newest first), then reminders (newest first). An employee gets only the reminders of
    // their own appointments; no notices without a company-user id. Backend failures propagate.
    QCoro::Task<QList<QJsonObject>> carregar(QString empresaId, QString empresaUsuarioId, bool isAdmin);
    // Backend failures propagate.
    QCoro::Task<void> marcarLido(QJsonObject item);
};
