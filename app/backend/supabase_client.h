#pragma once

#include "backend_errors.h"
#include "postgrest_encoding.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QTimer;

namespace sb {

class BackendHttp;
class SupabaseClient;

struct ClientOptions
{
    QString url; // https://<project ref>.<provider domain>[:port]
    QString anonKey;
    QString caFile; // extra trusted root (local builds); empty in production
    int timeoutMs = 30000;
    QString storageKey;            // secure-store key of the session; "sb-<project ref>-auth-token" when empty
    int autoRefreshTickMs = 30000; // how often the session's expiry is checked
};

// Builds one REST request; a value type, each call returns the same builder for chaining.
class QueryBuilder
{
public:
    QueryBuilder(SupabaseClient* client, QString table);

    QueryBuilder& select(const QString& columns = QStringLiteral("*"));

    QueryBuilder& eq(const QString& col, const QVariant& v);
    QueryBuilder& neq(const QString& col, const QVariant& v);
    QueryBuilder& gt(const QString& col, const QVariant& v);
    QueryBuilder& gte(const QString& col, const QVariant& v);
    QueryBuilder& lt(const QString& col, const QVariant& v);
    QueryBuilder& lte(const QString& col, const QVariant& v);
    QueryBuilder& like(const QString& col, const QString& pattern); // * is the wildcard
    QueryBuilder& ilike(const QString& col, const QString& pattern);
    QueryBuilder& is(const QString& col, const QVariant& v); // null (invalid QVariant), true, false
    QueryBuilder& in_(const QString& col, const QVariantList& values);
    QueryBuilder& not_(const QString& col, const QString& op, const QVariant& v); // op "in" takes a QVariantList
    QueryBuilder& or_(const QString& filters); // PostgREST syntax; quote values with quoteFilterValue()
    QueryBuilder& filter(const QString& col, const QString& op, const QVariant& v);

    QueryBuilder& order(const QString& col, bool ascending = false, std::optional<bool> nullsFirst = {});
    QueryBuilder& limit(int n);
    QueryBuilder& range(int from, int to);

    QueryBuilder& insert(const QJsonValue& rowOrRows);
    QueryBuilder& update(const QJsonObject& values);
    QueryBuilder& upsert(const QJsonValue& rowOrRows, const QString& onConflict = {});
    QueryBuilder& remove();
    QueryBuilder& count(); // asks for the exact total, read afterwards with countResult()

    QCoro::Task<QJsonArray> execute(); // writes return rows only when select() was called
    QCoro::Task<QJsonObject> single();
    QCoro::Task<std::optional<QJsonObject>> maybeSingle();
    QCoro::Task<int> executeCount();
    // The answer's JSON bytes as sent, for readers that must keep each number's kind (150.00 is not 150).
    QCoro::Task<QByteArray> executeRaw();

    std::optional<int> countResult() const; // after execute() of a count() query
    QString method() const;                 // GET, POST, PATCH, DELETE or HEAD
    QByteArray queryString() const;         // what follows "?" in the request URL
    QueryParams params() const;

private:
    enum class Write { None, Insert, Update, Upsert, Delete };
    struct Result;
    QueryBuilder& addFilter(const QString& col, const QString& expr);
    QCoro::Task<QByteArray> send(bool object, bool head);

    SupabaseClient* m_client = nullptr;
    QString m_table;
    std::optional<QString> m_select;
    QueryParams m_filters;
    QStringList m_order;
    std::optional<int> m_limit;
    std::optional<int> m_offset;
    Write m_write = Write::None;
    QJsonValue m_body;
    QString m_onConflict;
    bool m_count = false;
    std::shared_ptr<Result> m_result;
};

struct Session
{
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresAt = 0; // seconds since the epoch
    QJsonObject user;

    QString userId() const;
    QString email() const;
    QJsonObject toJson() const;
    static std::optional<Session> fromJson(const QJsonObject& o); // nullopt when the tokens are missing
};

class AuthClient : public QObject
{
    Q_OBJECT
public:
    explicit AuthClient(SupabaseClient* client);
    ~AuthClient() override;

    QCoro::Task<Session> signInWithPassword(const QString& email, const QString& password);
    // Ends this device's session only (the local session goes even when the server call fails).
    QCoro::Task<void> signOut();
    QCoro::Task<QJsonObject> updatePassword(const QString& newPassword); // the updated user
    QCoro::Task<Session> refreshSession();
    std::optional<Session> currentSession() const;
    std::optional<QJsonObject> currentUser() const;

signals:
    void authStateChanged(); // sign-in, sign-out, refresh, session dropped
    void refreshFinished();  // internal: wakes callers that waited for a refresh already running

private:
    friend class SupabaseClient;
    QCoro::Task<void> restore();
    QCoro::Task<void> backgroundRefresh();
    QCoro::Task<void> setSession(std::optional<Session> session);
    QCoro::Task<Session> doRefresh();
    void onTick();

    SupabaseClient* m_client;
    std::optional<Session> m_session;
    QTimer* m_ticker;
    bool m_refreshing = false;
};

class StorageBucket
{
public:
    StorageBucket(SupabaseClient* client, QString bucket);

    // Returns the stored object's key, "<bucket>/<path>".
    QCoro::Task<QString> upload(const QString& path, const QByteArray& data, const QString& contentType = {},
                                const QString& cacheControl = QString::fromLatin1("3600"), bool upsert = false);
    QCoro::Task<QByteArray> download(const QString& path);
    QCoro::Task<QString> createSignedUrl(const QString& path, int expiresInSeconds); // absolute URL
    QString getPublicUrl(const QString& path) const;
    QCoro::Task<void> remove(const QStringList& paths);

private:
    SupabaseClient* m_client;
    QString m_bucket;
};

class StorageClient
{
public:
    explicit StorageClient(SupabaseClient* client) : m_client(client) {}
    StorageBucket from(const QString& bucket) const { return StorageBucket(m_client, bucket); }
    // GET of an address made by createSignedUrl; the body, or empty when the answer is not 2xx.
    QCoro::Task<QByteArray> downloadSignedUrl(const QString& signedUrl);

private:
    SupabaseClient* m_client;
};

class FunctionsClient
{
public:
    explicit FunctionsClient(SupabaseClient* client) : m_client(client) {}
    // POST with a JSON body; the decoded answer (JSON, or text). Any status outside 2xx throws FunctionException.
    QCoro::Task<QJsonValue> invoke(const QString& name, const QJsonValue& body = {});

private:
    SupabaseClient* m_client;
};

class SupabaseClient : public QObject
{
    Q_OBJECT
public:
    // Creates the process-wide client (tests may replace it) and restores a stored session before returning.
    static SupabaseClient& initialize(const ClientOptions& options);
    static SupabaseClient& instance();
    static bool isInitialized();

    ~SupabaseClient() override;

    QueryBuilder from(const QString& table);
    QCoro::Task<QJsonValue> rpc(const QString& fn, const QJsonObject& params = {});
    // Functions that only read: a call to one is not counted as a write (see writeCount()).
    static bool isReadOnlyRpc(const QString& fn);
    static QStringList readOnlyRpcs();
    AuthClient& auth() { return *m_auth; }
    StorageClient& storage() { return m_storage; }
    FunctionsClient& functions() { return m_functions; }

    const ClientOptions& options() const { return m_options; }
    QString storageKey() const { return m_options.storageKey; }
    BackendHttp& http() { return *m_http; }

private:
    explicit SupabaseClient(const ClientOptions& options);

    ClientOptions m_options;
    std::unique_ptr<BackendHttp> m_http;
    AuthClient* m_auth;
    StorageClient m_storage;
    FunctionsClient m_functions;
};

} // namespace sb
