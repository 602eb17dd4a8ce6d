#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

class FieldSwitchList;

class QStackedWidget;
class QTabWidget;

// Which optional fields each form shows, one tab per form; every switch is saved as it is flipped.
class FormFieldConfigPage final : public QWidget
{
    Q_OBJECT
public:
    explicit FormFieldConfigPage(QWidget* parent = nullptr);

    static QStringList forms(); // "os", "produtos", "servicos", "vendaRapida", "clientes"
    static QList<QPair<QString, QString>> labels(const QString& form);
    static QString subtitle(const QString& form, const QString& key);

    bool isLoading() const { return m_loading; }
    QJsonObject values(const QString& form) const { return m_values.value(form); }

signals:
    void loaded();
    void saveFinished(const QString& form, bool ok);
    void resetFinished(const QString& form, bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void setValue(const QString& form, const QString& key, bool value);
    void saveForm(const QString& form);
    void reset(const QString& form);
    void showTutorial(bool force);
    QWidget* moduleCard(const QString& form);

    bool m_loading = true;
    bool m_tutorialStarted = false;
    QHash<QString, QJsonObject> m_values;
    QHash<QString, FieldSwitchList*> m_lists;
    QHash<QString, bool> m_saving;  // a save of the form is in flight
    QHash<QString, bool> m_pending; // a newer state waits for it to finish
    QStackedWidget* m_stack;
    QTabWidget* m_tabs;
};
