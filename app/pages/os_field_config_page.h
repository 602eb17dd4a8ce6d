#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

// Rows of on/off switches for a form's optional fields: label, subtitle, an eye showing the state, the switch.
class FieldSwitchList final : public QWidget
{
    Q_OBJECT
public:
    struct Field
    {
        QString key;
        QString label;
        QString subtitle;
    };

    FieldSwitchList(QString form, QList<Field> fields, QWidget* parent = nullptr);
    void setValues(const QJsonObject& values); // a missing key shows as on
    QJsonObject values() const;

signals:
    void toggled(const QString& key, bool on);

private:
    void showState(int index, bool on);

    QString m_form;
    QList<Field> m_fields;
    QList<QCheckBox*> m_switches;
    QList<QLabel*> m_eyes;
};

// The twelve optional fields of the service-order form; every switch is saved as it is flipped.
class OsFieldConfigPage final : public QWidget
{
    Q_OBJECT
public:
    explicit OsFieldConfigPage(QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    QJsonObject values() const { return m_values; }

signals:
    void loaded();
    void saveFinished(bool ok);
    void resetFinished(bool ok);

private:
    void load();
    void setValue(const QString& key, bool value);
    void save();
    void reset();

    bool m_loading = true;
    bool m_saving = false;
    bool m_pending = false;
    QJsonObject m_values;
    QStackedWidget* m_stack;
    FieldSwitchList* m_list;
    QPushButton* m_restaurar;
};
