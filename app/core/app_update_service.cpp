/*
 * Finds the published version for a platform, compares it with the running one, and downloads and
 * starts its installer. A row from `app_updates` becomes an AppUpdateInfo, which the comparison
 * and the download both take. The download is collected in memory, checked against the published
 * digest, and then written to the temporary folder; the resulting path is what abrirArquivo()
 * expects. The extra root certificates gathered at construction are the only state an instance
 * keeps. Failures found by the download and opening steps are reported as AppUpdateException.
 */
#include "core/app_update_service.h"

#include "backend/backend_http.h"
#include "backend/supabase_client.h"
#include "platform/app_paths.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QUrl>

#include <memory>

namespace {

// Keeps an absent value apart from an empty text, which the optional fields of AppUpdateInfo rely
// on.
std::optional<QString> textoOpcional(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    return v.toVariant().toString();
}

} // namespace

AppUpdateService::AppUpdateService(QList<QSslCertificate> extraCa) : m_extraCa(std::move(extraCa))
{
    // The client's CA file is read once, here. A service constructed before the client is
    // initialized works without that certificate.
    if (sb::SupabaseClient::isInitialized()) {
        const QString ca = sb::SupabaseClient::instance().options().caFile;
        if (!ca.isEmpty())
            m_extraCa.append(QSslCertificate::fromPath(ca));
    }
}

QStringList AppUpdateService::canais(AppUpdatePlatform platform)
{
    if (platform == AppUpdatePlatform::Android)
        return {QStringLiteral("vantiro_android")};
    // The order is a priority: buscarUltimaVersao() stops at the first channel that has an active
    // row, so "vantiro" is asked only when "vantiro_windows" has none.
    return {QStringLiteral("vantiro_windows"), QStringLiteral("vantiro")};
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateService::buscarUltimaVersao(AppUpdatePlatform platform)
{
    const QStringList lista = canais(platform);
    for (const QString& canal : lista) {
        auto query = sb::SupabaseClient::instance()
                         .from(QStringLiteral("app_updates"))
                         .select(QStringLiteral("version,installer_url,release_notes,required,sha256_hash"))
                         .eq(QStringLiteral("app_name"), canal)
                         .eq(QStringLiteral("active"), true)
                         .order(QStringLiteral("published_at"), false, false)
                         .limit(1);
        const QJsonArray rows = co_await query.execute();
        // Only an empty answer moves on to the next channel. A query that throws ends the whole
        // search.
        if (rows.isEmpty())
            continue;
        const QJsonObject row = rows.first().toObject();
        AppUpdateInfo info;
        info.platform = platform;
        // A null version or link becomes an empty text. An empty version compares as 0, so it is
        // never offered as an update over 1.0.7.
        info.version = textoOpcional(row.value(QStringLiteral("version"))).value_or(QString());
        info.installerUrl = textoOpcional(row.value(QStringLiteral("installer_url"))).value_or(QString());
        info.releaseNotes = textoOpcional(row.value(QStringLiteral("release_notes")));
        info.sha256Hash = textoOpcional(row.value(QStringLiteral("sha256_hash")));
        co_return info;
    }
    co_return std::nullopt;
}

QCoro::Task<QMap<AppUpdatePlatform, std::optional<AppUpdateInfo>>> AppUpdateService::buscarTodasVersoes()
{
    QMap<AppUpdatePlatform, std::optional<AppUpdateInfo>> resultado;
    // The lookups run one after the other, and an exception in either gives up both. A platform
    // without a published version still gets its key, holding no value.
    resultado.insert(AppUpdatePlatform::Windows, co_await buscarUltimaVersao(AppUpdatePlatform::Windows));
    resultado.insert(AppUpdatePlatform::Android, co_await buscarUltimaVersao(AppUpdatePlatform::Android));
    co_return resultado;
}

QList<int> AppUpdateService::versionParts(const QString& version)
{
    // The build suffix after '+' is dropped and a part that isn't a number counts as 0: "1.0.7+12"
    // gives 1, 0, 7 and "1.x.3" gives 1, 0, 3.
    const QString base = version.section(QLatin1Char('+'), 0, 0);
    QList<int> partes;
    for (const QString& p : base.split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = p.trimmed().toInt(&ok);
        partes.append(ok ? n : 0);
    }
    return partes;
}

int AppUpdateService::compareVersions(const QString& version, const QString& atual)
{
    const QList<int> a = versionParts(version);
    const QList<int> b = versionParts(atual);
    const auto n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Missing parts count as 0, so "1.2" equals "1.2.0". The comparison is numeric, which puts
        // 1.0.10 above 1.0.9 where a text comparison would not.
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool AppUpdateService::existeAtualizacao(const AppUpdateInfo& info, const QString& atual)
{
    return compareVersions(info.version, atual) > 0;
}

void AppUpdateService::verificarIntegridade(const QByteArray& bytes, const std::optional<QString>& hashPublicado)
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    // A missing digest becomes an empty text, fails the pattern and throws, so an installer
    // without a published digest is refused. Lower case is needed because toHex() gives lower-case
    // digits and the comparison below is exact.
    const QString esperado = hashPublicado.value_or(QString()).trimmed().toLower();
    if (!hex64.match(esperado).hasMatch())
        throw AppUpdateException(QStringLiteral("Atualizacao sem assinatura de integridade SHA-256 valida."));
    const QString obtido = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (obtido != esperado)
        throw AppUpdateException(QStringLiteral("O arquivo de atualizacao foi alterado ou esta corrompido."));
}

QString AppUpdateService::caminhoInstalador(const AppUpdateInfo& info, const QString& pastaTemporaria)
{
    static const QRegularExpression proibidos(QStringLiteral("[^0-9A-Za-z._-]"));
    QString versao = info.version;
    // Everything outside the listed characters becomes '_', including path separators, so the
    // version can't lead out of the folder. For Windows, "1.0.8+3" gives "Calvetra-1.0.8_3.exe".
    versao.replace(proibidos, QStringLiteral("_"));
    const QString extensao =
        info.platform == AppUpdatePlatform::Android ? QStringLiteral("apk") : QStringLiteral("exe");
    return QDir(pastaTemporaria).filePath(QStringLiteral("Calvetra-") + versao + QLatin1Char('.') + extensao);
}

QUrl AppUpdateService::urlInstalador(const AppUpdateInfo& info)
{
    const QUrl url(info.installerUrl.trimmed());
    // An installer is a program we will run: only fetched over verified TLS.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        throw AppUpdateException(QStringLiteral("Endereco do instalador invalido: use um link https."));
    return url;
}

QCoro::Task<QString> AppUpdateService::baixarInstalador(AppUpdateInfo info, Progresso progresso)
{
    const QUrl url = urlInstalador(info);

    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    // Redirects are followed, but not from https to http, which would undo the check made on the
    // first link.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000); // a stalled transfer fails instead of hanging
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!m_extraCa.isEmpty()) {
        auto cas = ssl.caCertificates();
        // Appended to the default list rather than replacing it, so servers with ordinary
        // certificates keep working.
        cas.append(m_extraCa);
        ssl.setCaCertificates(cas);
    }
    request.setSslConfiguration(ssl);

    // Declared after the manager so that it is destroyed first. The manager is the reply's parent
    // and would otherwise delete it before the unique_ptr does.
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QByteArray dados;
    qint64 total = 0;
    int status = 0;
    bool recusado = false;
    // The handlers capture locals by reference; these live in the coroutine's frame and stay valid
    // while it is suspended below.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant tamanho = reply->header(QNetworkRequest::ContentLengthHeader);
        // A total of 0 tells the progress callback that the size is unknown, so it must not divide
        // by it.
        total = tamanho.isValid() ? tamanho.toLongLong() : 0;
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        // Status 0 means no HTTP status is known yet. Such data is kept, and the check after the
        // transfer decides.
        if (status != 0 && (status < 200 || status > 299)) {
            recusado = true;
            reply->readAll(); // an error page is not the installer
            return;
        }
        dados.append(reply->readAll());
        if (progresso)
            progresso(dados.size(), total);
    });
    // `finished` is emitted once, so waiting for it after the reply has ended would never return.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Checked before the network error, because Qt reports an error for answers such as 404 too,
    // and this message carries the status number.
    if (recusado || (status != 0 && (status < 200 || status > 299)))
        throw AppUpdateException(QStringLiteral("Erro ao baixar arquivo: ") + QString::number(status));
    if (reply->error() != QNetworkReply::NoError)
        throw AppUpdateException(sb::networkErrorMessage(reply->error()));
    // Picks up bytes that no readyRead handler has taken, since the digest must cover the complete
    // file.
    const QByteArray resto = reply->readAll();
    if (!resto.isEmpty()) {
        dados.append(resto);
        if (progresso)
            progresso(dados.size(), total);
    }

    co_return gravarInstalador(info, dados);
}

QString AppUpdateService::gravarInstalador(const AppUpdateInfo& info, const QByteArray& dados)
{
    verificarIntegridade(dados, info.sha256Hash); // before anything touches the disk
    const QString caminho = caminhoInstalador(info, AppPaths::tempDir());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
    // earlier installer at this path as it was. The condition stops at the first step that fails.
    QSaveFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(dados) != dados.size() || !arquivo.commit())
        throw AppUpdateException(QStringLiteral("Nao foi possivel gravar o instalador: ") + arquivo.errorString());
    return caminho;
}

QCoro::Task<void> AppUpdateService::abrirArquivo(QString caminho)
{
    qint64 pid = 0;
    // Started detached, so the installer keeps running when this program closes. Success means
    // only that the process started.
    if (!QProcess::startDetached(caminho, {}, QString(), &pid))
        throw AppUpdateException(QStringLiteral("Nao foi possivel abrir o instalador."));
    co_return;
}

void AppUpdateService::abrirLink(const AppUpdateInfo& info)
{
    if (!QDesktopServices::openUrl(QUrl(info.installerUrl)))
        throw AppUpdateException(QStringLiteral("Nao foi possivel abrir o link."));
}
