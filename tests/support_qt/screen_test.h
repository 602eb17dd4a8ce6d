#pragma once

#include "company_factory.h"
#include "qt_test_support.h"

#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>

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
    // Freezes the clock the screens read.
    static void setNow(const QDateTime& now);
    // What the message bar last showed in this test (empty when nothing).
    static QString message();

    TestCompany company;
};

// Once per program: a throw-away application folder, an in-memory secret store and the backend client.
void initScreenTestClient();

QString q(const std::string& s);

// Saves a picture of the widget as <VANTIRO_SCREENSHOT_DIR>/<name>.png when that variable is set.
void screenshot(QWidget* widget, const QString& name);

} // namespace vt
