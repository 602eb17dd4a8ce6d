#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

// Keeps a line edit's text in capitals: typed input, pastes and text set by the program alike, so a record
// loaded into the field is shown and saved back upper-cased. The cursor and selection stay where they were.
// Typed, pasted and dropped text is upper-cased on its way in, so each edit stays one step of the field's undo
// (Ctrl+Z).
class UpperCaseTextEditingController final : public QObject
{
    Q_OBJECT
public:
    explicit UpperCaseTextEditingController(QLineEdit* edit, const QString& text = QString());

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_edit; }

    // Locale-independent full upper-case mapping ("ç" -> "Ç", "ß" -> "SS").
    static QString upper(const QString& text);

    // The same for a multi-line field: each change is upper-cased within the user's own undo step.
    static void keepUpper(QPlainTextEdit* edit);

signals:
    void textChanged(const QString& text);

private:
    void normalizar();
    void colar(QString texto);

    QPointer<QLineEdit> m_edit;
    bool m_ajustando = false;
};
