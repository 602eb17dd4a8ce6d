/*
 * Gives each screen test a signed-in company on the test backend and lets it act on widgets as a
 * user would. The one-time setup moves storage to a temporary folder and memory before the client
 * is first initialized; SetUp then creates a company and signs in its administrator, and TearDown
 * undoes what the test changed. Every change of backend address goes through one helper, whose
 * flag tells TearDown whether to reconnect. The remaining functions type into fields, check where
 * widgets lie and save screenshots.
 */
#include "screen_test.h"

#include "test_env.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/offline_service.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/file_dialogs.h"
#include "platform_ui/message_bar.h"

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace vt {

namespace {

// True also while the client points at a custom address, even one that answers, so TearDown
// restores the default address and time-out.
bool desconectado = false;

void conectar(bool alcancavel, const QString& endereco = {}, int timeoutMs = 20000)
{
    const auto& env = TestEnv::get();
    sb::ClientOptions o;
    // A given address wins over the flag; without one, an unreachable client gets port 1 on
    // localhost.
    o.url = !endereco.isEmpty() ? endereco : alcancavel ? q(env.url) : QStringLiteral("https://localhost:1");
    o.anonKey = q(env.anonKey);
    o.caFile = q(env.caFile);
    o.timeoutMs = timeoutMs;
    sb::SupabaseClient::initialize(o);
    desconectado = !alcancavel || !endereco.isEmpty();
}

} // namespace

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

void digitarCampo(QLineEdit* campo, const QString& texto)
{
    campo->clear();
    QTest::keyClicks(campo, texto);
    // Sent straight to the field, so its focus-out handling runs even if the window never had the
    // focus.
    QFocusEvent saida(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(campo, &saida);
}

bool visivelNaRolagem(QWidget* w)
{
    // Goes on past the first scroll area, since a widget inside nested areas must fit in the
    // viewport of each.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area)
            continue;
        const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        if (!area->viewport()->rect().contains(r))
            return false;
    }
    return w->isVisible();
}

bool erroSobOCampo(QWidget* campo, QWidget* erro)
{
    if (!erro->isVisible() || campo->window() != erro->window())
        return false;
    const QRect c(campo->mapTo(campo->window(), QPoint(0, 0)), campo->size());
    const QRect e(erro->mapTo(campo->window(), QPoint(0, 0)), erro->size());
    // QRect::bottom() is top + height - 1: a field at top 100 and 30 high ends at 129, so the
    // error may start from 130 to 145.
    return e.top() > c.bottom() && e.top() - c.bottom() <= 16 && e.left() == c.left();
}

void screenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Widgets added to a shown page appear, and layouts settle, only once posted events run.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

void initScreenTestClient()
{
    static QTemporaryDir root;
    static bool ready = false;
    if (ready)
        return;
    AppPaths::setRootForTests(root.path());
    SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
    conectar(true);
    ready = true;
}

FakeConnectivity& connectivity()
{
    static FakeConnectivity c{{QStringLiteral("wifi")}};
    return c;
}

void initOfflineScreenTest()
{
    initScreenTestClient();
    Preferences::instance().reload();
    Connectivity::setInstanceForTests(&connectivity());
    wait(OfflineService::instance().initialize());
}

void ScreenTest::connectClient(bool reachable)
{
    conectar(reachable);
}

void ScreenTest::connectClientTo(const QString& url, int timeoutMs)
{
    conectar(true, url, timeoutMs);
}

void ScreenTest::signOut()
{
    auto& c = sb::SupabaseClient::instance();
    // Without a session no request is made, but the cache is still cleared.
    if (c.auth().currentSession())
        wait(c.auth().signOut());
    AuthService::clearCache();
}

void ScreenTest::signIn(const TestUser& user)
{
    signOut();
    wait(sb::SupabaseClient::instance().auth().signInWithPassword(q(user.email), q(user.password)));
    AuthService::clearCache(); // nothing the previous user's late requests cached may answer for this one
}

void ScreenTest::setNow(const QDateTime& now)
{
    Clock::setForTests([now] { return now; });
}

QString ScreenTest::message()
{
    return MessageBar::lastText();
}

void ScreenTest::SetUp()
{
    initScreenTestClient();
    Dialogs::clearAnswers();
    FileDialogs::clearAnswers();
    MessageBar::show(QString());
    // The virtual call happens here, not in a constructor, so a derived test's override is used.
    company = createCompany(companyOptions());
    signIn(company.admin);
}

void ScreenTest::TearDown()
{
    // Must come before signOut(), which needs a client that reaches the backend to end the
    // session.
    if (desconectado)
        connectClient(true);
    signOut();
    Dialogs::clearAnswers();
    FileDialogs::clearAnswers();
    Clock::setForTests({});
    MessageBar::show(QString());
}

} // namespace vt
