/*
 * Checks how the update service accepts an installer: the address it may come from, the hash its
 * bytes must match and the file it ends up in. The bytes are handed in by the test, so nothing is
 * downloaded. The fixture moves the application folders to a temporary root, and info builds the
 * update description that each test varies.
 */
#include "core/app_update_service.h"
#include "platform/app_paths.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Instalador : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes without a
        // valid temporary root.
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setRootForTests(m_dir.path());
    }
    void TearDown() override { AppPaths::setRootForTests(QString()); }

    AppUpdateInfo info(const std::optional<QString>& hash) const
    {
        AppUpdateInfo i;
        i.version = QStringLiteral("1.0.9");
        i.installerUrl = QStringLiteral("https://localhost:1/Calvetra.exe");
        i.sha256Hash = hash;
        return i;
    }
    // Built without a hash yet compared with files written with one, so the path must not depend
    // on the hash.
    QString destino() const { return AppUpdateService::caminhoInstalador(info({}), AppPaths::tempDir()); }
    bool pastaVazia() const { return QDir(AppPaths::tempDir()).entryList(QDir::Files).isEmpty(); }

    QTemporaryDir m_dir;
    const QByteArray m_bytes = QByteArray(300000, 'x');
};

TEST_F(Instalador, sha256_divergente_nao_grava_nada)
{
    try {
        // Sixty-four times "a" is a well-formed hash, so the refusal comes from the comparison;
        // the nullopt case below is refused for having no hash.
        AppUpdateService::gravarInstalador(info(QString(64, QLatin1Char('a'))), m_bytes);
        FAIL() << "o instalador deveria ser recusado";
    } catch (const AppUpdateException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("O arquivo de atualizacao foi alterado ou esta corrompido."));
    }
    EXPECT_THROW(AppUpdateService::gravarInstalador(info(std::nullopt), m_bytes), AppUpdateException);
    EXPECT_FALSE(QFile::exists(destino()));
    // Looks at the whole folder, so a partial file left under another name would fail too.
    EXPECT_TRUE(pastaVazia());
}

TEST_F(Instalador, sha256_certo_grava_os_bytes)
{
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(m_bytes, QCryptographicHash::Sha256).toHex());
    const QString arquivo = AppUpdateService::gravarInstalador(info(hash.toUpper()), m_bytes);
    EXPECT_EQ(arquivo, destino());
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), m_bytes);
}

TEST_F(Instalador, endereco_sem_https_e_recusado)
{
    for (const QString& url : {QStringLiteral("http://localhost:1/Calvetra.exe"), QStringLiteral("file:///tmp/x.exe"),
                               QStringLiteral("ftp://host/x.exe"), QString()}) {
        auto i = info(QString(64, QLatin1Char('a')));
        i.installerUrl = url;
        try {
            AppUpdateService::urlInstalador(i);
            FAIL() << url.toStdString();
        } catch (const AppUpdateException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Endereco do instalador invalido: use um link https."))
                << url.toStdString();
        }
    }
    auto ok = info(std::nullopt);
    // No hash is given here: the address is judged on its own, apart from the integrity check.
    EXPECT_EQ(AppUpdateService::urlInstalador(ok).scheme(), QStringLiteral("https"));
}

} // namespace
