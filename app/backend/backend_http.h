#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace sb {

struct HttpResponse
{
    int status = 0;
    QString reasonPhrase;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const; // case-insensitive, empty when absent
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// How many requests that may have changed business data (table writes, RPCs that write, edge functions, stored
// files) have succeeded in this process: a screen compares it with what it saw to know whether to read again.
// The client counts them where it knows a request writes; reads (queries, read-only RPCs, signed links) do not.
quint64 writeCount();
void countWrite();

// The wire under the client: every request carries the API key, the caller's bearer token and a timeout;
// names under localhost go to loopback while TLS is still checked against the name asked for.
class BackendHttp
{
public:
    BackendHttp(const QUrl& baseUrl, QString anonKey, const QString& caFile, int timeoutMs);

    // Bearer token for the next requests: the session's access token, or the anon key when empty.
    void setAccessTokenSource(std::function<QString()> source) { m_token = std::move(source); }

    // path starts with "/" (e.g. "/rest/v1/clientes"); query is already encoded. Throws NetworkException
    // when the backend cannot be reached; any HTTP status is returned.
    QCoro::Task<HttpResponse> send(QByteArray method, QString path, QByteArray query, HttpHeaders headers,
                                   QByteArray body, bool withSession = true);

    QUrl baseUrl() const { return m_baseUrl; }
    QString anonKey() const { return m_anonKey; }
    QNetworkAccessManager& manager() { return m_nam; }
    // The request as sent (loopback rewrite, TLS settings, API headers) - shared with the benchmark.
    QNetworkRequest makeRequest(const QString& path, const QByteArray& query, bool withSession) const;

private:
    QUrl m_baseUrl;
    QString m_anonKey;
    int m_timeoutMs;
    const QSslConfiguration& ssl() const;
    QString m_caFile;
    // Made at the first request: loading the TLS library and the trust store is not on the way to the first screen.
    mutable std::optional<QSslConfiguration> m_ssl;
    QNetworkAccessManager m_nam;
    std::function<QString()> m_token;
};

// Whether a QNetworkReply error means the backend could not be reached (refused, not found, timed out...).
bool isUnreachableError(int networkError);
// The Portuguese sentence shown for a QNetworkReply error.
QString networkErrorMessage(int networkError);

} // namespace sb
