/*
 * One event filter per page turns the synchronized signal and the backend's write count into
 * reload calls, at once on a visible page and otherwise on its next Show. m_pending remembers a
 * signal that came while the page was not visible.
 */
#include "sync_reload.h"

#include "backend/backend_http.h"
#include "core/offline_service.h"

#include <QEvent>
#include <QWidget>

namespace {

class Hook final : public QObject
{
public:
    Hook(QWidget* page, std::function<void()> reload) : QObject(page), m_page(page), m_reload(std::move(reload))
    {
        connect(&OfflineService::instance(), &OfflineService::synchronized, this, [this] {
            if (m_page->isVisible())
                m_reload();
            else
                m_pending = true;
        });
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_page)
            return false;
        if (event->type() == QEvent::Hide && !m_escondida) {
            // What the page has seen: its own writes while shown it reloads after by itself.
            m_escondida = true;
            m_vistas = sb::writeCount();
        } else if (event->type() == QEvent::Show && m_escondida) {
            m_escondida = false;
            // A count of 7 at Hide and 9 now means two writes went by unseen; they and a pending
            // signal share one reload.
            if (m_pending || sb::writeCount() != m_vistas) {
                m_pending = false;
                m_reload();
            }
        } else if (event->type() == QEvent::Show && m_pending) {
            // Reached when no Hide was recorded, as when the signal came before the page's first
            // Show.
            m_pending = false;
            m_reload();
        }
        return false;
    }

private:
    QWidget* m_page;
    std::function<void()> m_reload;
    bool m_pending = false;
    bool m_escondida = false;
    quint64 m_vistas = 0;
};

} // namespace

namespace SyncReload {

void install(QWidget* page, std::function<void()> reload)
{
    // The page is the hook's parent and deletes it.
    new Hook(page, std::move(reload));
}

} // namespace SyncReload
