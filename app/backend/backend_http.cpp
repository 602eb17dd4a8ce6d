/*
 * Builds the requests for the backend, sends them and tells an answer apart from a failure to get
 * one. makeRequest() sets the address, TLS settings, timeout and keys; send() adds the caller's
 * headers, awaits the reply and returns any HTTP status as an HttpResponse. When no status arrived
 * it throws a NetworkException, whose sentence and unreachable flag come from the two error
 * switches. The process-wide count of successful writes is kept here too, raised by the client and
 * read by screens.
 */
#include "backend_http.h"

#include "backend_errors.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>

#include <memory>

namespace sb {

namespace {

quint64& escritas()
{
    static quint64 n = 0;
    return n;
}

// Matches "localhost" and names such as "api.localhost" in any letter case. The leading dot in the
// suffix keeps a name like "mylocalhost" out.
bool isLocalhostName(const QString& host)
{
    const QString h = host.toLower();
    return h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost"));
}

// Frees the reply through the event loop: send() can resume from inside the reply's own finished
// signal, where deleting it at once would pull the object from under its caller.
struct ReplyDeleter
{
    void operator()(QNetworkReply* r) const { r->deleteLater(); }
};

} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const
{
    // The first matching header wins when a name is repeated.
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// These are the same codes that networkErrorMessage() words as "Sem conexão"; keep the two
// switches in step, or the sentence shown will disagree with what unreachable() reports.
bool isUnreachableError(int networkError)
{
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer timeout aborts the reply this way
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

QString networkErrorMessage(int networkError)
{
    // Qt's own errorString() is English (and untranslated in some builds): the user reads these instead.
    const auto semConexao = [](const QString& motivo) {
        return QStringLiteral("Sem conexão com o servidor (%1).").arg(motivo);
    };
    const auto falha = [](const QString& motivo) {
        return QStringLiteral("Falha na comunicação com o servidor: %1.").arg(motivo);
    };
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::ConnectionRefusedError:
        return semConexao(QStringLiteral("conexão recusada"));
    case QNetworkReply::HostNotFoundError:
        return semConexao(QStringLiteral("endereço do servidor não encontrado"));
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return semConexao(QStringLiteral("tempo de espera esgotado"));
    case QNetworkReply::RemoteHostClosedError:
        return semConexao(QStringLiteral("conexão encerrada pelo servidor"));
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return semConexao(QStringLiteral("rede indisponível"));
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return semConexao(QStringLiteral("falha no proxy da rede"));
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return falha(QStringLiteral("o proxy da rede pede autenticação"));
    case QNetworkReply::SslHandshakeFailedError:
        return falha(
            QStringLiteral("a conexão segura não pôde ser verificada (certificado inválido ou não confiável)"));
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return falha(QStringLiteral("redirecionamento inválido"));
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return falha(QStringLiteral("resposta inválida do servidor"));
    default:
        return falha(QStringLiteral("erro de rede %1").arg(networkError));
    }
}

BackendHttp::BackendHttp(const QUrl& baseUrl, QString anonKey, const QString& caFile, int timeoutMs)
    : m_baseUrl(baseUrl), m_anonKey(std::move(anonKey)), m_timeoutMs(timeoutMs), m_caFile(caFile)
{
    // Replies are owned by the unique_ptr in send(), so the manager must not delete them as well.
    m_nam.setAutoDeleteReplies(false);
}

const QSslConfiguration& BackendHttp::ssl() const
{
    // Built once and kept, so later changes to Qt's default configuration are not picked up. The
    // extra certificates are added to the default trust list rather than replacing it, and a file
    // that yields none leaves the default as it is.
    if (!m_ssl) {
        m_ssl = QSslConfiguration::defaultConfiguration();
        if (!m_caFile.isEmpty()) {
            const auto extra = QSslCertificate::fromPath(m_caFile, QSsl::Pem);
            if (!extra.isEmpty())
                m_ssl->addCaCertificates(extra);
        }
    }
    return *m_ssl;
}

QNetworkRequest BackendHttp::makeRequest(const QString& path, const QByteArray& query, bool withSession) const
{
    QUrl url = m_baseUrl;
    // A base path ending in a slash loses it before path is added: "/api/" and "/rest/v1/x" give
    // "/api/rest/v1/x". The path arrives percent-encoded, and StrictMode takes it as such instead
    // of repairing or re-encoding it.
    url.setPath(m_baseUrl.path(QUrl::FullyEncoded).chopped(m_baseUrl.path().endsWith(u'/') ? 1 : 0) + path,
                QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    const QString host = url.host();
    QNetworkRequest req;
    if (isLocalhostName(host)) {
        // Names under localhost are loopback (RFC 6761); the certificate is still checked against the name.
        url.setHost(QStringLiteral("127.0.0.1"));
        // The connection goes to an IP address, so both the certificate check and the Host header
        // need the original name, with the port added when the URL has one.
        req.setPeerVerifyName(host);
        QByteArray hostHeader = host.toLatin1();
        if (url.port() > 0)
            hostHeader += ':' + QByteArray::number(url.port());
        req.setRawHeader("Host", hostHeader);
    }
    req.setUrl(url);
    req.setSslConfiguration(ssl());
    req.setTransferTimeout(m_timeoutMs);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setRawHeader("apikey", m_anonKey.toUtf8());
    // The token is asked for at each request, so a renewed session applies from the next one on.
    // With no session, or when the caller opts out, the anon key serves as the bearer.
    QString token = withSession && m_token ? m_token() : QString();
    if (token.isEmpty())
        token = m_anonKey;
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return req;
}

// The arguments are taken by value because the coroutine goes on using them after the caller's own
// may be gone. A body given with GET or HEAD is not sent.
QCoro::Task<HttpResponse> BackendHttp::send(QByteArray method, QString path, QByteArray query, HttpHeaders headers,
                                            QByteArray body, bool withSession)
{
    QNetworkRequest req = makeRequest(path, query, withSession);
    // Set after makeRequest(), so a caller's header replaces a default one of the same name.
    for (const auto& [k, v] : headers)
        req.setRawHeader(k, v);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(method == "HEAD"  ? m_nam.head(req)
                                                       : method == "GET" ? m_nam.get(req)
                                                                         : m_nam.sendCustomRequest(req, method, body));
    co_await qCoro(reply.get()).waitForFinished();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt also reports an error for answers such as 404, so the test is whether a status arrived: a
    // 404 is returned with its body, while a refused connection has no status and throws.
    if (!status.isValid()) {
        const int error = reply->error();
        throw NetworkException(networkErrorMessage(error), error, isUnreachableError(error));
    }
    HttpResponse res;
    res.status = status.toInt();
    res.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    res.body = reply->readAll();
    res.headers = reply->rawHeaderPairs();
    co_return res;
}

quint64 writeCount()
{
    return escritas();
}

void countWrite()
{
    ++escritas();
}

} // namespace sb
