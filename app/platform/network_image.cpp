/*
 * Fetches image bytes over http or https in a coroutine, with extra PEM roots added to the default
 * ones when a file is set. A rejected address, a network error or a status outside 2xx gives an
 * empty array, so callers test for emptiness.
 */
#include "platform/network_image.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace NetworkImage {

namespace {

QString& extraCaFile()
{
    static QString path;
    return path;
}

// Read at the first download, not at start-up: parsing a certificate loads the TLS library.
const QList<QSslCertificate>& extraCa()
{
    static QString readFrom;
    static QList<QSslCertificate> certificates;
    // The file is read again only when the path has changed, so later downloads reuse the parsed
    // certificates.
    if (readFrom != extraCaFile()) {
        readFrom = extraCaFile();
        certificates = readFrom.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(readFrom, QSsl::Pem);
    }
    return certificates;
}

} // namespace

void setExtraCaFile(const QString& path)
{
    extraCaFile() = path;
}

QCoro::Task<QByteArray> download(QString url, int timeoutMs)
{
    const QUrl u(url.trimmed());
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        co_return QByteArray();
    QNetworkAccessManager nam;
    QNetworkRequest request(u);
    request.setTransferTimeout(timeoutMs);
    // Redirects are followed, except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!extraCa().isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(extraCa());
        request.setSslConfiguration(ssl);
    }
    // Declared after nam so that it is destroyed first, while its manager still exists.
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    // The transfer time-out counts idle time only; a server that trickles bytes is cut off here.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    deadline.start(timeoutMs);
    // An abort by the deadline also finishes the reply, with an error set, so the wait ends and
    // the result is empty.
    co_await qCoro(reply.get()).waitForFinished();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300)
        co_return QByteArray();
    co_return reply->readAll();
}

QCoro::Task<QByteArray> logoDocumento(QString url)
{
    return download(std::move(url), kDocumentoTimeoutMs);
}

} // namespace NetworkImage
