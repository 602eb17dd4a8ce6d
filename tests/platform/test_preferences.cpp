// Preferences: values by type, persistence, and a writer killed mid-write never leaves a broken file.
#include "platform/app_paths.h"
#include "platform/preferences.h"
#include "tests_of_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Gives each test its own empty folder as the root. The folder is a member, so it exists before
// SetUp and is deleted only after TearDown has reset the root.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override { AppPaths::setRootForTests(root.path()); }
    void TearDown() override { AppPaths::setRootForTests({}); }
    QTemporaryDir root;
};

TEST_F(PreferencesTest, ValuesSurviveAReloadAndWrongTypesGiveTheDefault)
{
    auto& p = Preferences::instance();
    p.setString("nome", "José");
    p.setBool("tutorial_visto", true);
    p.setInt("zoom", 3);
    p.setStringList("recentes", {"a", "b"});
    p.setJson("layout", QJsonObject{{"colunas", 2}});
    // Without this reload the reads below could be answered from memory and would show nothing
    // about the file.
    p.reload();
    EXPECT_EQ(p.getString("nome"), "José");
    EXPECT_TRUE(p.getBool("tutorial_visto"));
    EXPECT_EQ(p.getInt("zoom"), 3);
    EXPECT_EQ(p.getStringList("recentes"), (QStringList{"a", "b"}));
    EXPECT_EQ(p.getJson("layout").toObject().value("colunas").toInt(), 2);
    // "nome" holds a string, so asking for an int gives the caller's default, 7.
    EXPECT_EQ(p.getInt("nome", 7), 7);
    EXPECT_EQ(p.getString("ausente", "padrao"), "padrao");
    p.remove("nome");
    p.reload();
    EXPECT_FALSE(p.contains("nome"));
    EXPECT_TRUE(p.contains("zoom"));
}

TEST_F(PreferencesTest, LeftoverTempFileOrDamagedFileNeverBreaksLoading)
{
    auto& p = Preferences::instance();
    p.setString("chave", "antigo");
    // What a crash between write and rename leaves: a half-written temp file beside the real one.
    QFile leftover(p.filePath() + ".aB3xYz");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    // Cut off inside the value, so a load that took this file would not give "antigo".
    leftover.write("{\"chave\": \"nov");
    leftover.close();
    p.reload();
    EXPECT_EQ(p.getString("chave"), "antigo");

    QFile damaged(p.filePath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Ends after the colon, which is not valid JSON; after the reload the key counts as absent.
    damaged.write("{\"chave\": ");
    damaged.close();
    p.reload();
    EXPECT_FALSE(p.contains("chave"));
    p.setString("chave", "de novo"); // and it writes a sound file again
    p.reload();
    EXPECT_EQ(p.getString("chave"), "de novo");
}

TEST_F(PreferencesTest, WriterKilledMidWriteLeavesTheOldOrTheNewValue)
{
    // A child process rewrites a large value as fast as it can; it is killed at some point of that.
    const QString big = QString(200000, QLatin1Char('x'));
    // The kill comes 20, 37, 54, 71 and 88 ms after the child's first output, to hit different
    // points of its writing.
    for (int round = 0; round < 5; ++round) {
        QProcess child;
        // Starts this same executable; main() sees the flag and becomes the writer instead of
        // running the tests.
        child.start(QCoreApplication::applicationFilePath(), {"--prefs-writer", root.path()});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForReadyRead(10000)); // it has written at least once
        QThread::msleep(20 + 17 * round);
        child.kill();
        // The child must be gone before the file is read, or it could still be changing it.
        child.waitForFinished();

        QFile f(Preferences::instance().filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonParseError err{};
        const auto doc = QJsonDocument::fromJson(f.readAll(), &err);
        ASSERT_EQ(err.error, QJsonParseError::NoError) << "round " << round;
        const QString v = doc.object().value("valor").toString();
        // The child appends a counter to the text, so the prefix accepts whichever write finished
        // last but not a shortened value.
        EXPECT_TRUE(v.startsWith(big)) << "round " << round;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Checked before gtest starts, so the child runs no tests. The loop has no exit: the parent's
    // kill ends it.
    if (argc == 3 && std::strcmp(argv[1], "--prefs-writer") == 0) {
        AppPaths::setRootForTests(QString::fromLocal8Bit(argv[2]));
        const QString big = QString(200000, QLatin1Char('x'));
        for (int i = 0;; ++i) {
            Preferences::instance().setString("valor", big + QString::number(i));
            // Printed once, after the first setString returns. The flush is needed because stdout
            // into a pipe is buffered, and the parent waits for this line.
            if (i == 0) {
                fputs("ready\n", stdout);
                fflush(stdout);
            }
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return vt::runTests();
}
