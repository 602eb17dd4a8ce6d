// The application library's entry point: the runner hands over its main window and start arguments.

#include "app_modules.h"
#include "core/notification_service.h"
#include "core/offline_service.h"
#include "core/supabase_config.h"
#include "pages/dashboard_page.h"
#include "pages/environment_banner.h"
#include "pages/offline_key_recovery.h"
#include "pages/root_view.h"
#include "pages/startup_failure.h"
#include "pages/startup_probe.h"
#include "platform/clock.h"
#include "platform/startup_trace.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/qt_translations.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QIcon>
#include <QLocale>
#include <QWidget>

#include <memory>

namespace {

// Marks a start-up the user chose to end (already told why).
const QString kEncerrado = QStringLiteral("\x01");

// The failure's text, or nothing when all went well. (QCoro::waitFor does not come back from a task that
// throws, so the failure is caught inside.)
QCoro::Task<QString> iniciar()
{
    try {
        co_await SupabaseConfig::init();
        StartupTrace::mark("cliente");
        if (!co_await abrirArmazenamentoOffline(OfflineService::instance()))
            co_return kEncerrado;
        StartupTrace::mark("armazenamento-offline");
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

} // namespace

// Returns 0 when the root view is up; otherwise start-up failed and the user has been told why.
extern "C" Q_DECL_EXPORT int vantiro_app_main(QWidget* window, int argc, char** argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv); // the application does not read its start arguments
    StartupTrace::mark("biblioteca");
    Clock::keepLocalZoneLoaded();
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QtTranslations::install();
    Theme::apply(*qApp);
    // Before anything can fail: the start-up's own dialogs carry the ribbon too.
    EnvironmentBanner::installFor(SupabaseConfig::buildSettings().ambiente, nullptr);
    StartupTrace::mark("tema");
    const QString falha = QCoro::waitFor(iniciar());
    if (falha == kEncerrado)
        return 1;
    if (!falha.isEmpty()) {
        const std::unique_ptr<ThemedDialog> box(StartupFailure::criar(falha));
        box->exec();
        return 1;
    }
    registerAppModules();
    DashboardPage::registrarNoNavegador();
    window->setWindowIcon(QIcon(QStringLiteral(":/branding/morvek-symbol.png")));
    MyApp::build(window, SupabaseConfig::buildSettings().ambiente);
    StartupTrace::mark("tela-montada");
    StartupProbe::install(window);
    NotificationService::instance().initialize();
    // Problems the offline store met but got past (an unreadable queued file, say) still reach the user.
    const QStringList avisos = OfflineService::instance().startupWarnings();
    if (!avisos.isEmpty())
        MessageBar::show(avisos.join(QLatin1Char('\n')), MessageBar::Kind::Error, 8000);
    return 0;
}
