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
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

// Marks a start-up the user chose to end (already told why).
const QString kEncerrado = QStringLiteral("\x01");

// The failure's text, or nothing when all went well. (QCoro::waitFor does not come back from a task that
// throws, so the failure is caught inside.)
QCoro::Task<QString> iniciarCliente()
{
    try {
        co_await SupabaseConfig::init();
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

QCoro::Task<QString> abrirArmazenamento()
{
    try {
        if (!co_await abrirArmazenamentoOffline(OfflineService::instance()))
            co_return kEncerrado;
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// Tells why start-up cannot go on; true when it can.
bool seguir(const QString& falha)
{
    if (falha.isEmpty())
        return true;
    if (falha != kEncerrado) {
        const std::unique_ptr<ThemedDialog> box(StartupFailure::criar(falha));
        box->exec();
    }
    return false;
}

// After the first screen is painted: the offline store, then what can wait for the first frame. A store that
// cannot open ends the application as it did before the window was shown.
QCoro::Task<void> depoisDaPrimeiraPintura(QPointer<QWidget> window)
{
    const QString falha = co_await abrirArmazenamento();
    if (!seguir(falha)) {
        QCoreApplication::exit(1);
        co_return;
    }
    StartupTrace::mark("armazenamento-offline");
    ArmazenamentoOffline::aberto();
    // Problems the offline store met but got past (an unreadable queued file, say) still reach the user.
    const QStringList avisos = OfflineService::instance().startupWarnings();
    if (!avisos.isEmpty())
        MessageBar::show(avisos.join(QLatin1Char('\n')), MessageBar::Kind::Error, 8000);
    if (window)
        window->setWindowIcon(QIcon(QStringLiteral(":/branding/morvek-symbol.png")));
}

// Runs the rest of start-up once the window's first frame has gone to the screen.
class PrimeiraPintura final : public QObject
{
public:
    explicit PrimeiraPintura(QWidget* window) : QObject(window), m_window(window)
    {
        window->windowHandle()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose || !m_window || !m_window->windowHandle()->isExposed())
            return false;
        watched->removeEventFilter(this);
        // Once the event has been handled, that is once the frame is on the screen.
        QTimer::singleShot(0, this, [this] {
            depoisDaPrimeiraPintura(m_window);
            deleteLater();
        });
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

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
    if (!seguir(QCoro::waitFor(iniciarCliente())))
        return 1;
    StartupTrace::mark("cliente");
    // The first screen does not read the offline store: it opens once that screen is painted, and the entry
    // page, its first reader, waits for it.
    ArmazenamentoOffline::aberturaAdiada();
    registerAppModules();
    DashboardPage::registrarNoNavegador();
    MyApp::build(window, SupabaseConfig::buildSettings().ambiente);
    StartupTrace::mark("tela-montada");
    new PrimeiraPintura(window); // before the probe, so the paint is marked first
    StartupProbe::install(window);
    NotificationService::instance().initialize();
    return 0;
}
