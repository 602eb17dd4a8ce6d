#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

class Preferences;

// Where a device keeps its copy of the form switches: one set per company, so that companies sharing a computer
// never see each other's choices.
struct FormConfigEscopo
{
    QString empresaId;                  // empty: no company (nobody signed in, or no company-user record)
    std::optional<QJsonObject> usuario; // the company-user record, when it could be read
    bool lookupFailed = false;          // the company could not be asked (offline): empresaId is the last known one
    std::exception_ptr failure;

    QString deviceScope() const { return empresaId.isEmpty() ? QStringLiteral("sem_empresa") : empresaId; }
    static QCoro::Task<FormConfigEscopo> resolve();
};

// Optional fields of the product, service, quick-sale and customer forms. The company's copy lives in
// `empresa_os_config.campos` under form + "_" + field; the device keeps its own copy in the preferences.
class FormConfigService final
{
public:
    FormConfigService() = delete;

    static QStringList forms(); // "produtos", "servicos", "vendaRapida", "clientes"
    // Field keys with their labels, in catalogue order; empty for a form outside the catalogue.
    static QList<QPair<QString, QString>> fields(const QString& form);
    static QJsonObject defaults(const QString& form);
    static QStringList keys(const QString& form);

    static QCoro::Task<QJsonObject> load(QString form);
    // Writes the device copy and merges the form's switches into the company's; throws when that write fails,
    // and the device copy keeps the new values (so switches can be changed offline).
    static QCoro::Task<void> save(QString form, QJsonObject values);
    static QCoro::Task<void> reset(QString form);

    static QString localKey(const QString& scope, const QString& form, const QString& field);
    static QString remoteKey(const QString& form, const QString& field) { return form + QLatin1Char('_') + field; }
    // The device copy of a form for a company scope: stored values over the defaults.
    static QJsonObject readLocal(Preferences& prefs, const QString& scope, const QString& form);
    static void saveLocal(Preferences& prefs, const QString& scope, const QString& form, const QJsonObject& values);
    // Company values (booleans only) over the device copy.
    static QJsonObject mergeRemote(const QString& form, const QJsonObject& local, const QJsonValue& campos);
};

// Current local time as the backend's timestamp-without-offset text.
QString formConfigTimestamp();

// What the screens say when a save or restore reached the device copy but not the company's.
QString formConfigSalvoSoNoAparelho(const QString& motivo);
