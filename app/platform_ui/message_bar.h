#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The transient message strip at the bottom of the main window. Screens call MessageBar::show(); one bar per
// process, attached to the top-level window by the start-up code.
class MessageBar final : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Normal, Error, Success };

    explicit MessageBar(QWidget* parent);
    ~MessageBar() override;

    static void show(const QString& text, Kind kind = Kind::Normal, int milliseconds = 4000);
    static void showError(const QString& text, int milliseconds = 4000) { show(text, Kind::Error, milliseconds); }
    static MessageBar* current();

    // What is (or was last) shown: tests read it.
    static QString lastText();
    static Kind lastKind();

private:
    void display(const QString& text, Kind kind, int milliseconds);
    void reposition();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLabel* m_label;
    QTimer* m_timer;
};
