/*
 * Holds the settings as one JSON object in memory, loaded from preferences.json when the instance
 * is made. The typed getters read that copy and give the caller's default when the key is absent
 * or holds another JSON type; the setters go through setJson, which changes the copy and then
 * rewrites the whole file. A failed read or write is not reported to the caller, and the values in
 * memory stay in use.
 */
#include "preferences.h"

#include "app_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>

#include <memory>

Q_LOGGING_CATEGORY(lcPreferences, "vantiro.preferences")

Preferences& Preferences::instance()
{
    // A changed support folder destroys the old object, so call instance() each time rather than
    // keep the reference.
    static std::unique_ptr<Preferences> prefs;
    const QString path = AppPaths::supportDir() + QStringLiteral("/preferences.json");
    if (!prefs || prefs->m_path != path)
        prefs.reset(new Preferences(path));
    return *prefs;
}

Preferences::Preferences(QString path) : m_path(std::move(path))
{
    reload();
}

void Preferences::reload()
{
    m_values = {};
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        // Only QSaveFile writes this file, so this is damage from outside; start clean rather than crash.
        qCWarning(lcPreferences) << "preferences file unreadable, starting empty:" << err.errorString();
        return;
    }
    m_values = doc.object();
}

void Preferences::save()
{
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        qCWarning(lcPreferences) << "cannot write preferences:" << f.errorString();
        return;
    }
    // The result of write needs no check here: QSaveFile remembers a failed write, and commit then
    // returns false and leaves the old file in place.
    f.write(QJsonDocument(m_values).toJson(QJsonDocument::Compact));
    if (!f.commit())
        qCWarning(lcPreferences) << "cannot write preferences:" << f.errorString();
}

QString Preferences::getString(const QString& key, const QString& def) const
{
    const auto v = m_values.value(key);
    return v.isString() ? v.toString() : def;
}

void Preferences::setString(const QString& key, const QString& value)
{
    setJson(key, value);
}

bool Preferences::getBool(const QString& key, bool def) const
{
    const auto v = m_values.value(key);
    return v.isBool() ? v.toBool() : def;
}

void Preferences::setBool(const QString& key, bool value)
{
    setJson(key, value);
}

int Preferences::getInt(const QString& key, int def) const
{
    const auto v = m_values.value(key);
    // JSON has a single number type, and toInt gives def for a number that is not a whole int: a
    // stored 2.5 read with def 3 gives 3.
    return v.isDouble() ? v.toInt(def) : def;
}

void Preferences::setInt(const QString& key, int value)
{
    setJson(key, value);
}

QStringList Preferences::getStringList(const QString& key, const QStringList& def) const
{
    const auto v = m_values.value(key);
    if (!v.isArray())
        return def;
    QStringList out;
    // An item that is not a string becomes an empty one, so the list keeps its length.
    for (const auto& item : v.toArray())
        out << item.toString();
    return out;
}

void Preferences::setStringList(const QString& key, const QStringList& value)
{
    setJson(key, QJsonArray::fromStringList(value));
}

QJsonValue Preferences::getJson(const QString& key, const QJsonValue& def) const
{
    // Asking contains first lets a stored null come back as null instead of def.
    return m_values.contains(key) ? m_values.value(key) : def;
}

void Preferences::setJson(const QString& key, const QJsonValue& value)
{
    m_values.insert(key, value);
    save();
}

void Preferences::remove(const QString& key)
{
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    save();
}

bool Preferences::contains(const QString& key) const
{
    return m_values.contains(key);
}
