#pragma once

#include <QFrame>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <exception>
#include <functional>
#include <initializer_list>

class QComboBox;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

// Small view pieces shared by the screens of the shell and the modules.
namespace PageParts {

// A white rounded card with a vertical layout.
QFrame* card(QWidget* parent, QVBoxLayout** layout, int maxWidth);
// The top bar: optional back arrow, title, room for actions at the right.
QWidget* appBar(QWidget* parent, const QString& title, QPushButton** back, QHBoxLayout** actions = nullptr);
QLabel* label(const QString& text, qreal pointSize, int weight, const QColor& color = QColor(),
              QWidget* parent = nullptr);
// A labelled line edit with its error line under it; returns the container.
QWidget* field(QWidget* parent, const QString& labelText, QLineEdit** edit, QLabel** error, const QString& name);
void setError(QLabel* errorLabel, const QString& text);
// Opens the menu at `global`, moved left or up as needed so it stays inside its parent's window (a row's "…"
// at the right edge would otherwise draw it past the window).
void popupNaJanela(QMenu* menu, QPoint global);
// The same for a menu its button opens (QToolButton::setMenu): each time it shows, it is moved inside the window.
void manterMenuNaJanela(QMenu* menu);
// The error under `campo` goes as soon as its text passes `valido`, not at the next save; while the text is still
// wrong the line stays as the last check wrote it.
void limparErroQuandoValido(QLineEdit* campo, QLabel* erro, std::function<bool(const QString&)> valido);
// The same for any field, or a field whose check reads others too: each `mudou` of `campo` checks `valido` again
// (a customer picked, a choice made, the total a paid amount is compared with).
template <typename Campo, typename Sinal>
void limparErroQuandoValido(Campo* campo, Sinal mudou, QLabel* erro, std::function<bool()> valido)
{
    QObject::connect(campo, mudou, erro, [erro, valido = std::move(valido)] {
        if (!erro->text().isEmpty() && valido())
            setError(erro, QString());
    });
}
// A form's error line, red and wrapped, hidden until setError gives it a text.
QLabel* errorLabel(QWidget* parent, const QString& name);
// An eye button at the end of a password field that shows or hides it.
void addRevealButton(QLineEdit* edit, const QString& name);
QIcon drawnIcon(const QString& kind, const QColor& color = QColor(0x24, 0x55, 0xE6));
// What a screen shows while its first load runs: a turning bar in the middle ("carregandoIndicator").
QWidget* loadingPage(QWidget* parent);
// A page that fills itself with a stack whose first entry is the loading page.
QStackedWidget* loadingStack(QWidget* page);
// A page that fills itself with a frameless vertical scroll area; returns the scrolled content (24 px margins)
// and its layout.
QWidget* scrollingBody(QWidget* page, QVBoxLayout** layout);
// The text of a failure as screens show it after their prefix.
QString errorText(const std::exception& e);
// A flat tool button with a Material icon and a tooltip.
QToolButton* iconButton(const QString& icon, const QString& tip, const QString& name, QWidget* parent);
// A form section's header across the line: the icon in a tinted square, the title in bold, the subtitle in
// small muted text.
QWidget* sectionHeader(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent);
// A form field: its label above the editor, and the error line under it when given.
QWidget* labeledField(const QString& label, QWidget* editor, QLabel* error, QWidget* parent);
// Why the queue could not send a record ("Nao sincronizado: " and the stored failure), as a form shows it at
// its top ("erroSincronizacao"); none when the record carries no failure.
QString syncFailureText(const QJsonObject& row);
QLabel* syncFailureBanner(const QJsonObject& row, QWidget* parent);
// Fills a choice: `none` first, valued empty, unless it is null; then the rows, each labelled by `text` (its
// `nome` when not given) and valued by its `valueKey` column as text; `current` is chosen (nothing when it is
// empty and there is no `none`). A stored value no longer offered (an inactive account) stays, chosen, under
// `missingLabel` (the value itself when that is empty), so a save keeps it until another is picked.
void fillChoice(QComboBox* combo, const QString& none, const QJsonArray& rows, const QString& current,
                const QString& missingLabel = {}, const std::function<QString(const QJsonObject&)>& text = {},
                const QString& valueKey = QStringLiteral("id"));
} // namespace PageParts

// A small turning progress ring.
class Spinner final : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int diameter = 20, QColor color = QColor(0x24, 0x55, 0xE6));
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer* m_timer;
    int m_diameter;
    int m_angle = 0;
    QColor m_color;
};

// A button that shows a spinner in place of its text while busy.
class BusyButton final : public QPushButton
{
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);
    void setBusy(bool busy, const QString& busyText = QString());
    // The same, with the controls that must wait for the work (cancel, close...) disabled while busy and enabled
    // again after; null entries are skipped.
    void setBusy(bool busy, const QString& busyText, std::initializer_list<QWidget*> waiting);
    bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QString m_text;
    bool m_busy = false;
    Spinner* m_spinner;
};
