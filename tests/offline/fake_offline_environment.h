#pragma once

#include "core/offline_environment.h"
#include "core/offline_error.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// Every device's folder lies in one folder a test process, removed at its exit even where a test leaves a device
// behind on purpose (an application that stopped without closing).
inline QString fakeDevicesRoot()
{
    static QTemporaryDir root;
    return root.path();
}

// Shared by the fake environments of one simulated device: what survives a restart of the application.
struct FakeDevice
{
    QTemporaryDir dir{fakeDevicesRoot() + QStringLiteral("/device-XXXXXX")};
    QHash<QString, QString> secrets;
    QSet<QString> unreadableSecrets; // entries whose read fails (a keychain error, a failed unseal)
    QHash<QString, QString> preferences;
    QString userId = QStringLiteral("11111111-aaaa-4bbb-8ccc-000000000001");
    QString companyId; // what the backend says is the user's company

    // The backend as seen by synchronisation.
    struct Call
    {
        QString name;
        QJsonObject params;
    };
    QList<Call> calls;
    QSet<QString> applied;                     // operation ids the backend has applied
    int appliedCount = 0;                      // saves applied, counting each operation once
    std::function<void(const Call&)> failWhen; // throws to make a call fail
    std::function<void()> duringCall;          // runs inside a call (e.g. a second synchronisation)
    QTimer* suspendCalls = nullptr;            // when set, calls wait for its timeout after being applied
    QHash<QString, QByteArray> objects;        // bucket/path -> bytes
    QList<QJsonObject> photoRows;
    bool reachable = false; // what the reachability probe finds
    int probes = 0;
};

class FakeOfflineEnvironment final : public OfflineEnvironment
{
public:
    explicit FakeOfflineEnvironment(std::shared_ptr<FakeDevice> device) : m(std::move(device)) {}

    QString supportDir() override { return m->dir.path(); }
    QCoro::Task<std::optional<QString>> readSecret(QString entry) override
    {
        if (m->unreadableSecrets.contains(entry))
            throw OfflineException(QStringLiteral("armazenamento seguro: erro ao ler ") + entry);
        if (!m->secrets.contains(entry))
            co_return std::nullopt;
        co_return m->secrets.value(entry);
    }
    QCoro::Task<void> writeSecret(QString entry, QString value) override
    {
        m->secrets.insert(entry, value);
        co_return;
    }
    QString preference(const QString& key) override { return m->preferences.value(key); }
    void setPreference(const QString& key, const QString& value) override { m->preferences.insert(key, value); }
    QString currentUserId() override { return m->userId; }
    QCoro::Task<QString> companyIdOfCurrentUser() override
    {
        if (!m->reachable)
            throw OfflineException(QStringLiteral("connection refused"));
        co_return m->companyId;
    }

    QCoro::Task<void> callRpc(QString name, QJsonObject params) override
    {
        record(name, params);
        const QString op = params.value(QStringLiteral("p_operacao_id")).toString();
        if (!m->applied.contains(op)) {
            m->applied.insert(op);
            ++m->appliedCount;
        }
        if (m->suspendCalls)
            co_await qCoro(m->suspendCalls, &QTimer::timeout);
    }
    QCoro::Task<void> uploadObject(QString bucket, QString path, QByteArray bytes, QString contentType,
                                   bool overwrite) override
    {
        QJsonObject p{{QStringLiteral("path"), path},
                      {QStringLiteral("contentType"), contentType},
                      {QStringLiteral("overwrite"), overwrite}};
        record(QStringLiteral("upload:") + bucket, p);
        m->objects.insert(bucket + QLatin1Char('/') + path, bytes);
        co_return;
    }
    QCoro::Task<bool> objectExists(QString bucket, QString path) override
    {
        record(QStringLiteral("exists:") + bucket, QJsonObject{{QStringLiteral("path"), path}});
        co_return m->objects.contains(bucket + QLatin1Char('/') + path);
    }
    QCoro::Task<void> upsertRow(QString table, QJsonObject row, QString onConflict) override
    {
        record(QStringLiteral("upsert:") + table + QLatin1Char(':') + onConflict, row);
        m->photoRows.append(row);
        if (m->suspendCalls)
            co_await qCoro(m->suspendCalls, &QTimer::timeout);
    }

    QCoro::Task<void> probeBackend() override
    {
        ++m->probes;
        if (!m->reachable)
            throw OfflineException(QStringLiteral("connection refused"));
        co_return;
    }

private:
    void record(const QString& name, const QJsonObject& params)
    {
        FakeDevice::Call c{name, params};
        m->calls.append(c);
        if (m->duringCall)
            m->duringCall();
        if (m->failWhen)
            m->failWhen(c);
    }
    std::shared_ptr<FakeDevice> m;
};
