// The secure store without a Secret Service: a 0600 file per key in the support folder.
#include "platform/app_paths.h"
#include "platform/secure_store.h"
#include "tests_of_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SecureStoreTest, FallbackFileKeepsValuesReadableOnlyByTheUser)
{
    QTemporaryDir root;
    AppPaths::setRootForTests(root.path());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    SecureStore::setInstanceForTests(nullptr);
    auto& store = SecureStore::instance();

    EXPECT_FALSE(QCoro::waitFor(store.read("sb-api-auth-token")));
    QCoro::waitFor(store.write("sb-api-auth-token", "{\"refresh_token\":\"r1\"}"));
    QCoro::waitFor(store.write("chave/../estranha", "outra"));
    EXPECT_EQ(QCoro::waitFor(store.read("sb-api-auth-token")), std::optional<QString>("{\"refresh_token\":\"r1\"}"));
    EXPECT_EQ(QCoro::waitFor(store.read("chave/../estranha")), std::optional<QString>("outra"));

    const QDir dir(AppPaths::supportDir() + "/secrets");
    const auto files = dir.entryInfoList(QDir::Files);
    ASSERT_EQ(files.size(), 2); // an odd key never escapes the folder
    for (const auto& f : files)
        EXPECT_EQ(f.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions())
            << f.fileName().toStdString();
    const auto dirPerms = QFileInfo(dir.path()).permissions();
    EXPECT_FALSE(dirPerms & (QFile::ReadOther | QFile::ReadGroup));

    // Survives a restart; remove forgets.
    SecureStore::setInstanceForTests(nullptr);
    EXPECT_TRUE(QCoro::waitFor(SecureStore::instance().read("sb-api-auth-token")));
    QCoro::waitFor(SecureStore::instance().remove("sb-api-auth-token"));
    EXPECT_FALSE(QCoro::waitFor(SecureStore::instance().read("sb-api-auth-token")));
    AppPaths::setRootForTests({});
}

// Run under a private session bus (ctest's test_secure_store_bus) where no keyring runs or can be started:
// the keychain is not taken as refusing, and the file keeps the secrets.
TEST(SecureStoreTest, ABusWithoutAKeyringUsesTheFile)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (dbus-run-session)";
    QTemporaryDir root;
    AppPaths::setRootForTests(root.path());
    SecureStore::setInstanceForTests(nullptr);
    auto& store = SecureStore::instance();
    EXPECT_FALSE(QCoro::waitFor(store.read("chave-offline")));
    QCoro::waitFor(store.write("chave-offline", "segredo"));
    EXPECT_EQ(QCoro::waitFor(store.read("chave-offline")), std::optional<QString>("segredo"));
    EXPECT_TRUE(QFile::exists(AppPaths::supportDir() + "/secrets"));
    SecureStore::setInstanceForTests(nullptr);
    AppPaths::setRootForTests({});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return vt::runTests();
}
