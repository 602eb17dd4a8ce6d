#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// The transient message strip at the bottom of the main window. Screens call MessageBar::show(); one bar per
// process, attached to the top-level window by the start-up code.
class MessageBar final : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Normal, Error, Success };

    // dismissIcon: the close icon (drawn by the widgets layer); without one the button reads "Fechar".
    explicit MessageBar(QWidget* parent, const QIcon& dismissIcon = QIcon());
    ~MessageBar() override;

    static void show(const QString& text, Kind kind = Kind::Normal, int milliseconds = 4000);
    static void showError(const QString& text, int milliseconds = 4000) { show(text, Kind::Error, milliseconds); }
    // A message with one action button that stays until the user presses the action or dismisses it.
    static void showWithAction(const QString& text, const QString& actionText, std::function<void()> action);
    static MessageBar* current();
    // The bar that showed the last message: the main one, or the one over the dialog that was active then.
    static MessageBar* shown();

    // What is (or was last) shown: tests read it.
    static QString lastText();
    static Kind lastKind();
    static QString lastActionText();     // empty when the last message had no action
    static bool triggerActionForTests(); // presses the shown action; false when there is none

private:
    // A bar of its own over a dialog, so that what happens while the dialog is open is seen above it.
    static MessageBar* barFor(QWidget* window);
    void display(const QString& text, Kind kind, int milliseconds);
    void reposition();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLabel* m_label;
    QTimer* m_timer;
    QPushButton* m_action = nullptr;
    QPushButton* m_dismiss = nullptr;
    std::function<void()> m_onAction;
    bool m_guest = false; // lives in a dialog and goes with it
};
