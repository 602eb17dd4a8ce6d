#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class Preferences;

// The twelve optional fields of the service-order form, all on by default. The company's copy sits under their
// own names in `empresa_os_config.campos`; the device keeps one copy per company in the preferences.
class OsFormConfig final
{
public:
    OsFormConfig() = delete;

    static const QStringList& keys();
    static QString label(const QString& key);
    static QString description(const QString& key);
    static QJsonObject defaults();

    static QCoro::Task<QJsonObject> load();
    // Both throw when the company's copy cannot be written, after putting the device copy back as it was.
    static QCoro::Task<void> save(QJsonObject values);
    static QCoro::Task<void> reset();

    static QString prefKey(const QString& scope, const QString& key);
    static QJsonObject readLocal(Preferences& prefs, const QString& scope);
    static void salvarLocal(Preferences& prefs, const QString& scope, const QJsonObject& values);
    // The company's copy when it is an object (a key that is not a boolean counts as true); nothing otherwise.
    static std::optional<QJsonObject> fromCampos(const QJsonValue& campos);
};
