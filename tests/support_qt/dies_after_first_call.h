#pragma once

#include "core/offline_environment.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

#include <memory>

// The application's offline environment, except that the first backend call never returns once it was applied:
// the process "dies" between the call and the deletion of the queue row. For programs that link app_core.
class DiesAfterFirstCall final : public OfflineEnvironment
{
public:
    explicit DiesAfterFirstCall(QTimer* never) : m_real(makeApplicationOfflineEnvironment()), m_never(never) {}
    QString supportDir() override { return m_real->supportDir(); }
    QCoro::Task<std::optional<QString>> readSecret(QString e) override { return m_real->readSecret(e); }
    QCoro::Task<void> writeSecret(QString e, QString v) override { return m_real->writeSecret(e, v); }
    QString preference(const QString& k) override { return m_real->preference(k); }
    void setPreference(const QString& k, const QString& v) override { m_real->setPreference(k, v); }
    QString currentUserId() override { return m_real->currentUserId(); }
    QCoro::Task<QString> companyIdOfCurrentUser() override { return m_real->companyIdOfCurrentUser(); }
    QCoro::Task<void> callRpc(QString name, QJsonObject params) override
    {
        co_await m_real->callRpc(name, params);
        applied = true;
        co_await qCoro(m_never, &QTimer::timeout);
    }
    QCoro::Task<void> uploadObject(QString b, QString p, QByteArray d, QString t, bool o) override
    {
        return m_real->uploadObject(b, p, d, t, o);
    }
    QCoro::Task<void> upsertRow(QString t, QJsonObject r, QString c) override { return m_real->upsertRow(t, r, c); }
    QCoro::Task<bool> objectExists(QString b, QString p) override { return m_real->objectExists(b, p); }
    bool applied = false;

private:
    std::unique_ptr<OfflineEnvironment> m_real;
    QTimer* m_never;
};
