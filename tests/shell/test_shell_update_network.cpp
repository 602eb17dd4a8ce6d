/*
 * Downloads an installer from the local backend's public storage through the update service and
 * checks what is left on disk. The fixture points the application's paths at a temporary folder,
 * uploads 700000 bytes and keeps their public address. The tests pass that address with a matching
 * or a different SHA-256, or an address where nothing was uploaded, then look at the saved file or
 * at the empty temp folder.
 */
#include "core/app_update_service.h"
#include "platform/app_paths.h"

#include "company_factory.h"
#include "http_client.h"
#include "qt_test_support.h"
#include "test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An installer served by the local backend's public storage, downloaded the way the update screen does it.
class DownloadInstalador : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppPaths::setRootForTests(m_dir.path());
        const std::string bucket = "instaladores-teste";
        // The bucket keeps its name from run to run, so the insert has to pass over one that is
        // already there.
        vt::sqlAsSuperuser("insert into storage.buckets(id, name, public) values ($1, $1, true) on conflict do nothing",
                           {bucket});
        // The time in milliseconds gives each upload a name of its own in the shared bucket.
        m_path = "calvetra-" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + ".exe";
        vt::Http http;
        const auto up = http.send("POST", "/storage/v1/object/" + bucket + "/" + m_path,
                                  std::string(m_bytes.constData(), m_bytes.size()), "application/octet-stream",
                                  vt::serviceHeaders());
        ASSERT_EQ(up.status, 200) << up.body;
        m_url = QString::fromStdString(vt::TestEnv::get().url + "/storage/v1/object/public/" + bucket + "/" + m_path);
    }
    void TearDown() override { AppPaths::setRootForTests(QString()); }

    AppUpdateInfo info(const QString& url, const std::optional<QString>& hash) const
    {
        AppUpdateInfo i;
        i.version = QStringLiteral("9.9.9");
        i.installerUrl = url;
        i.sha256Hash = hash;
        return i;
    }
    AppUpdateService service() const
    {
        return AppUpdateService(QSslCertificate::fromPath(QString::fromStdString(vt::TestEnv::get().caFile)));
    }
    QString hashCerto() const
    {
        return QString::fromLatin1(QCryptographicHash::hash(m_bytes, QCryptographicHash::Sha256).toHex());
    }
    bool nadaGravado() const { return QDir(AppPaths::tempDir()).entryList(QDir::Files).isEmpty(); }

    QTemporaryDir m_dir;
    const QByteArray m_bytes = QByteArray(700000, 'i');
    std::string m_path;
    QString m_url;
};

TEST_F(DownloadInstalador, hash_certo_grava_o_arquivo_e_informa_o_progresso)
{
    qint64 ultimo = 0;
    qint64 totalVisto = 0;
    auto svc = service();
    const QString caminho =
        vt::wait(svc.baixarInstalador(info(m_url, hashCerto()), [&](qint64 recebidos, qint64 total) {
            // The received count may repeat but not go back; the last report has to equal the full
            // 700000 bytes.
            EXPECT_GE(recebidos, ultimo);
            ultimo = recebidos;
            totalVisto = total;
        }));
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), m_bytes);
    EXPECT_EQ(ultimo, m_bytes.size());
    EXPECT_EQ(totalVisto, m_bytes.size());
}

TEST_F(DownloadInstalador, hash_divergente_ou_arquivo_ausente_nao_grava_nada)
{
    auto svc = service();
    // Sixty-four hex digits, the length of a real SHA-256, so the length cannot be the reason for
    // the refusal.
    const QString outro = QString(64, QLatin1Char('0'));
    EXPECT_THROW(vt::wait(svc.baixarInstalador(info(m_url, outro), {})), AppUpdateException);
    EXPECT_TRUE(nadaGravado());
    // The hash is the right one here, which leaves the missing object as the cause of the
    // exception.
    EXPECT_THROW(vt::wait(svc.baixarInstalador(info(m_url + QStringLiteral("-nao-existe"), hashCerto()), {})),
                 AppUpdateException);
    EXPECT_TRUE(nadaGravado());
}

} // namespace
