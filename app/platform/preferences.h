#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Plain key-value settings in one JSON file of the support folder. Every change is written atomically,
// so a crash leaves either the old or the new file. Never holds secrets (those go to SecureStore).
class Preferences final
{
public:
    static Preferences& instance(); // reloads when the support folder changed (tests)

    QString getString(const QString& key, const QString& def = {}) const;
    void setString(const QString& key, const QString& value);
    bool getBool(const QString& key, bool def = false) const;
    void setBool(const QString& key, bool value);
    int getInt(const QString& key, int def = 0) const;
    void setInt(const QString& key, int value);
    QStringList getStringList(const QString& key, const QStringList& def = {}) const;
    void setStringList(const QString& key, const QStringList& value);
    QJsonValue getJson(const QString& key, const QJsonValue& def = {}) const;
    void setJson(const QString& key, const QJsonValue& value);
    void remove(const QString& key);
    bool contains(const QString& key) const;

    QString filePath() const { return m_path; }
    void reload();

private:
    explicit Preferences(QString path);
    void save();

    QString m_path;
    QJsonObject m_values;
};
