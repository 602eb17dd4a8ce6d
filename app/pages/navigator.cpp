/*
 * Keeps the pages of the main window in a QStackedWidget whose last entry is the visible one.
 * Pages leave through pop, discard or resetTo, and each removal emits closed, which is what
 * pushForResult waits for. The current instance and the two page factories are global to the
 * process.
 */
#include "navigator.h"

#include "home_placeholder_page.h"

#include <QCoro/QCoroSignal>
#include <QStackedWidget>

namespace {
QPointer<Navigator> g_navigator;
std::function<QWidget*()> g_dashboardFactory;
std::function<QWidget*(const QString&, int)> g_onboardingFactory;
} // namespace

Navigator::Navigator(QStackedWidget* stack, QObject* parent) : QObject(parent), m_stack(stack)
{
    g_navigator = this;
}

Navigator::~Navigator()
{
    // A newer Navigator may have registered itself since, and its entry must survive this one's
    // end.
    if (g_navigator == this)
        g_navigator = nullptr;
}

Navigator* Navigator::instance()
{
    return g_navigator;
}

void Navigator::push(QWidget* page)
{
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
}

QCoro::Task<QVariant> Navigator::pushForResult(QWidget* page)
{
    QPointer<Navigator> self(this);
    push(page);
    // Closings of other pages also arrive here: if the page opens a second one and that closes
    // first, the loop waits again. The pointer is only compared, as the page is already due for
    // deletion.
    while (self) {
        auto [closedPage, result] = co_await qCoro(this, &Navigator::closed);
        if (closedPage == page)
            co_return result;
    }
    co_return QVariant();
}

void Navigator::pop(QWidget* page, const QVariant& result)
{
    // A page no longer in the stack is ignored, so popping it twice emits closed once.
    if (!page || m_stack->indexOf(page) < 0)
        return;
    m_stack->removeWidget(page);
    if (m_stack->count() > 0)
        m_stack->setCurrentIndex(m_stack->count() - 1);
    // removeWidget does not delete the page. Deferred deletion lets a page close itself from its
    // own slot, and keeps the pointer valid while closed is emitted.
    page->deleteLater();
    emit closed(page, result);
}

void Navigator::discard(QWidget* page)
{
    m_stack->removeWidget(page);
    page->deleteLater();
    emit closed(page, QVariant());
}

void Navigator::replace(QWidget* current, QWidget* next)
{
    const int index = current ? m_stack->indexOf(current) : -1;
    if (index < 0) {
        push(next);
        return;
    }
    // The new page goes in before the old one leaves, so the stack is never empty. Replacing B in
    // [A, B, C] with N gives [A, N, B, C], then [A, N, C], and C is shown again as the last entry.
    m_stack->insertWidget(index, next);
    m_stack->setCurrentWidget(next);
    discard(current);
    if (m_stack->count() > 0)
        m_stack->setCurrentIndex(m_stack->count() - 1);
}

void Navigator::resetTo(QWidget* page)
{
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    // Removes from the bottom until only the new page, added last, remains.
    while (m_stack->count() > 1)
        discard(m_stack->widget(0));
}

QWidget* Navigator::top() const
{
    return m_stack ? m_stack->currentWidget() : nullptr;
}

int Navigator::depth() const
{
    return m_stack ? m_stack->count() : 0;
}

void Navigator::setDashboardFactory(std::function<QWidget*()> factory)
{
    g_dashboardFactory = std::move(factory);
}

QWidget* Navigator::createDashboard()
{
    return g_dashboardFactory ? g_dashboardFactory() : new HomePlaceholderPage;
}

void Navigator::setOnboardingFactory(std::function<QWidget*(const QString&, int)> factory)
{
    g_onboardingFactory = std::move(factory);
}

QWidget* Navigator::createOnboarding(const QString& empresaId, int etapa)
{
    // Without a wizard factory the id and the step are dropped and the main screen opens.
    return g_onboardingFactory ? g_onboardingFactory(empresaId, etapa) : createDashboard();
}
