#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// What the offline store needs from the rest of the application: the secure store, the support folder,
// the preferences, the signed-in user and the backend calls that synchronisation makes. The application
// wires the real ones; tests may give their own.
class OfflineEnvironment
{
public:
    virtual ~OfflineEnvironment() = default;

    virtual QString supportDir() = 0;
    // nullopt when the entry does not exist; throws when it exists but cannot be read.
    virtual QCoro::Task<std::optional<QString>> readSecret(QString entry) = 0;
    virtual QCoro::Task<void> writeSecret(QString entry, QString value) = 0;

    virtual QString preference(const QString& key) = 0; // empty when absent
    virtual void setPreference(const QString& key, const QString& value) = 0;

    // The auth user id of the backend client's current user; empty when nobody is signed in.
    virtual QString currentUserId() = 0;
    // The signed-in user's company as the backend knows it (empty when there is none); throws when the backend
    // cannot be asked. The application answers it from its identity service, which itself uses the store.
    virtual QCoro::Task<QString> companyIdOfCurrentUser() = 0;

    virtual QCoro::Task<void> callRpc(QString name, QJsonObject params) = 0;
    virtual QCoro::Task<void> uploadObject(QString bucket, QString path, QByteArray bytes, QString contentType,
                                           bool overwrite) = 0;
    virtual QCoro::Task<void> upsertRow(QString table, QJsonObject row, QString onConflict) = 0;
    // Whether the bucket already holds an object at the path (a photo an earlier run uploaded).
    virtual QCoro::Task<bool> objectExists(QString bucket, QString path) = 0;

    // A light request that throws when the backend cannot be reached (any answer of its own means it can).
    // Without one the backend counts as unreachable until a connectivity report or a call says otherwise.
    virtual QCoro::Task<void> probeBackend();

    // The text shown for a failure; backend errors carry their own message.
    virtual QString errorText(std::exception_ptr error);
};

// The application's environment: secure store, AppPaths, Preferences and the shared backend client.
std::unique_ptr<OfflineEnvironment> makeApplicationOfflineEnvironment();
