/*
 * Watches the native window's events and writes a trace mark for the top screen once it is visible
 * in an exposed window. Each relevant event schedules check, which compares the screen's object
 * name with those already marked.
 */
#include "startup_probe.h"

#include "navigator.h"
#include "platform/startup_trace.h"

#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

class PaintProbe final : public QObject
{
public:
    PaintProbe(QWidget* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest)
            // Runs once the event has been handled, that is once the frame has gone to the screen.
            QTimer::singleShot(0, this, [this] { check(); });
        // False lets the event go on to the window, which still has to paint.
        return false;
    }

private:
    void check()
    {
        QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
        Navigator* nav = Navigator::instance();
        QWidget* top = nav ? nav->top() : nullptr;
        if (!handle || !handle->isExposed() || !top || !top->isVisible())
            return;
        const QString name = top->objectName();
        // Names identify screens, so two pages with the same object name give one mark.
        if (m_seen.contains(name))
            return;
        m_seen.insert(name);
        StartupTrace::mark(("pintado:" + name.toUtf8()).constData());
    }

    QPointer<QWidget> m_window;
    QSet<QString> m_seen;
};

} // namespace

namespace StartupProbe {

void install(QWidget* window)
{
    // windowHandle() is null until the native window exists, so a call before that installs
    // nothing.
    if (!StartupTrace::enabled() || !window->windowHandle())
        return;
    window->windowHandle()->installEventFilter(new PaintProbe(window));
}

} // namespace StartupProbe
