/*
 * Fills the given window with a screen stack and pushes the first screen onto it. build creates
 * the Navigator around that stack before it asks Navigator::instance() for the push, so the push
 * must stay last. AuthGate makes the choice of screen from the current user alone.
 */
#include "root_view.h"

#include "app_entry_page.h"
#include "core/auth_service.h"
#include "core/supabase_config.h"
#include "environment_banner.h"
#include "login_page.h"
#include "navigator.h"
#include "platform_ui/message_bar.h"
#include "widgets/material_icon.h"

#include <QMainWindow>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace MyApp {

void build(QWidget* window, const QString& ambiente)
{
    window->setWindowTitle(SupabaseConfig::appTitle(ambiente));
    auto* stack = new QStackedWidget;
    stack->setObjectName(QStringLiteral("rootStack"));
    // The stack is created without a parent; either branch hands it to the window, which then owns
    // it.
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setCentralWidget(stack);
    } else {
        auto* l = new QVBoxLayout(window);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(stack);
    }
    new Navigator(stack, window);
    new MessageBar(window, MaterialIcon::icon(QStringLiteral("close"), Qt::white, 18));
    EnvironmentBanner::installFor(ambiente, window);
    Navigator::instance()->push(AuthGate::firstScreen());
}

} // namespace MyApp

namespace AuthGate {

QWidget* firstScreen()
{
    AuthService auth;
    if (auth.currentUser())
        return new AppEntryPage;
    return new LoginPage;
}

} // namespace AuthGate
