#pragma once

#include "company_factory.h"
#include "qt_test_support.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class FakeConnectivity;
class QLineEdit;
class QWidget;

namespace vt {

// A screen test against the local backend: a fresh company per test with its administrator signed in,
// no pending dialog answers, the system clock unless the test sets one, and the message bar cleared.
// TearDown puts every one of these back, so the next test starts from the same place.
class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The company each test gets; override to add employees.
    virtual CompanyOptions companyOptions() const { return {}; }

    // Signs out whoever is signed in and signs in as `user`.
    static void signIn(const TestUser& user);
    static void signOut();
    // Points the client at the test backend, or at a closed port (the connection dropped). Both share the
    // stored session, so switching back needs no new sign-in; TearDown reconnects.
    static void connectClient(bool reachable);
    // Points the client at another address (a proxy in front of the test backend) with its own time-out, the
    // stored session kept.
    static void connectClientTo(const QString& url, int timeoutMs);
    // Freezes the clock the screens read.
    static void setNow(const QDateTime& now);
    // What the message bar last showed in this test (empty when nothing).
    static QString message();

    TestCompany company;
};

// A screen test around one page, made by the test (its factory) and closed before the next test signs in.
template <typename Page> class PageScreenTest : public ScreenTest
{
protected:
    void TearDown() override
    {
        page.reset();
        QTest::qWait(300); // lets the closed page's last requests end before the next user signs in
        ScreenTest::TearDown();
    }

    // Shows the page at the size and waits for its first load.
    static std::unique_ptr<Page> showPage(std::unique_ptr<Page> p, int width, int height)
    {
        p->resize(width, height);
        QSignalSpy loaded(p.get(), &Page::carregamentoConcluido);
        p->show();
        EXPECT_TRUE(waitUntil([&] { return loaded.count() > 0; }, "primeira carga"));
        return p;
    }

    // Runs the page's load again and waits for it.
    void reload()
    {
        QSignalSpy loaded(page.get(), &Page::carregamentoConcluido);
        page->carregarTudo();
        EXPECT_TRUE(waitUntil([&] { return loaded.count() > 0; }, "recarga"));
    }

    std::unique_ptr<Page> page;
};

// Once per program: a throw-away application folder, an in-memory secret store and the backend client.
void initScreenTestClient();
// Once per program, for screens that work offline: the client, the preferences, the fake connectivity below
// (on wifi) and the offline service.
void initOfflineScreenTest();
FakeConnectivity& connectivity();

QString q(const std::string& s);

// Saves what the widget shows as <VANTIRO_SCREENSHOT_DIR>/<name>.png; nothing when the variable is unset.
void screenshot(QWidget* widget, const QString& name);

// Types the text into the emptied field key by key, then leaves the field, as a person does.
void digitarCampo(QLineEdit* campo, const QString& texto);
// Whether the widget lies wholly inside what its scroll areas show.
bool visivelNaRolagem(QWidget* w);
// Whether the error line is shown right under its field, in the field's column (not loose somewhere in the form).
bool erroSobOCampo(QWidget* campo, QWidget* erro);

// The first shown child of type T (a dialog the screen opened on itself), or null.
template <typename T> T* filhoVisivel(const QObject* pai)
{
    for (T* w : pai->findChildren<T*>())
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace vt
