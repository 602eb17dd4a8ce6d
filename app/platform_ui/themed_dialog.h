#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>

class QHBoxLayout;
class QIcon;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// A dialog in the application's look: its title inside (a window without a frame still shows it), the body,
// and a row of theme buttons at the bottom right. Outside production the environment ribbon covers its top-right
// corner, so the title row keeps that corner clear.
class ThemedDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Choice };

    explicit ThemedDialog(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    QLabel* titleLabel() const { return m_title; }
    // The title row, for an icon before the title; the ribbon's corner is already kept clear.
    QHBoxLayout* header() const { return m_header; }
    QVBoxLayout* body() const { return m_body; }
    // The bottom row, for a button that goes left of the stretch.
    QHBoxLayout* buttonRow() const { return m_buttonRow; }
    // A close icon at the end of the title row; it rejects the dialog.
    QToolButton* addCloseButton(const QIcon& icon, const QString& toolTip);
    // For a dialog that shows a list or a picture: as wide as the caller sizes it.
    void allowWide();
    // A wrapped paragraph in the body.
    QLabel* addText(const QString& text);
    QString text() const; // the paragraphs, joined by blank lines
    // Primary and Secondary go to the bottom row in the order added; a Choice is a full-width entry in the body,
    // "title" or "title\nsubtitle". A button closes the dialog unless told not to (one that checks a field
    // first); the one clicked is remembered.
    QPushButton* addButton(const QString& text, Role role, bool closes = true);
    QList<QPushButton*> buttons() const { return m_buttons; }
    QPushButton* clickedButton() const { return m_clicked; }

    // Opens window-modally and waits without a nested event loop: the index of the button clicked, -1 when the
    // dialog was closed otherwise. The dialog deletes itself afterwards.
    QCoro::Task<int> ask();

    // The first answer closes the dialog; another before it shows again (Enter and a click together, a save that
    // ends twice) is ignored, so `accepted` and `finished` come once.
    void done(int result) override;

    // Room kept at the top-right corner for the environment ribbon (0 in production); set at start-up.
    static void setCornerRoom(int pixels);
    static int cornerRoom();
    // A window of its own (not the main window) that carries the environment ribbon, as the main window does;
    // the start-up code's ribbon installer asks carriesRibbon().
    static void carryRibbon(QWidget* window);
    static bool carriesRibbon(const QWidget* window);
    // For a dialog built by hand: asks for the ribbon and keeps its header (title row, close button) and the
    // content below clear of it. Call once the header is in the dialog's layout.
    static void keepCornerClear(QDialog* dialog, QWidget* header);
    // For a dialog built by hand: the title row (bold title inside, the close icon, which rejects) with the
    // ribbon's corner kept clear. Put it first in the dialog's layout.
    static QWidget* titleBar(const QString& title, QDialog* dialog, const QIcon& closeIcon,
                             QToolButton** close = nullptr);
    // For a dialog built by hand: its outer layout, with the margins and spacing of this one. Make it before the
    // title row.
    static QVBoxLayout* outerLayout(QDialog* dialog);
    // For a dialog built by hand: a bottom row whose buttons keep to the right, spaced as here.
    static QHBoxLayout* makeButtonRow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_title;
    QHBoxLayout* m_header;
    QVBoxLayout* m_body;
    QHBoxLayout* m_buttonRow;
    QList<QPushButton*> m_buttons;
    QList<QLabel*> m_texts;
    QPushButton* m_clicked = nullptr;
    bool m_answered = false;
};
