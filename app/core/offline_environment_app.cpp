/*
 * Joins the offline store to the running application: secrets, preferences, the signed-in user and
 * the backend calls go to the platform services and the shared Supabase client.
 * OfflineService::instance builds the one service on first use, taking the environment handed to
 * setApplicationEnvironment or, without one, the class defined here. Backend failures pass through
 * as exceptions, since the service decides by their type whether a save is queued.
 */
#include "auth_service.h"
#include "offline_environment.h"
#include "offline_service.h"

#include "backend/backend_errors.h"
#include "backend/backend_http.h"
#include "backend/supabase_client.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

// Bounds the reachability request, so that a silent server counts as down after five seconds.
constexpr int kProbeTimeoutMs = 5000;

class ApplicationOfflineEnvironment final : public OfflineEnvironment
{
public:
    QString supportDir() override { return AppPaths::supportDir(); }

    QCoro::Task<std::optional<QString>> readSecret(QString entry) override
    {
        co_return co_await SecureStore::instance().read(entry);
    }

    QCoro::Task<void> writeSecret(QString entry, QString value) override
    {
        co_await SecureStore::instance().write(entry, value);
    }

    QString preference(const QString& key) override { return Preferences::instance().getString(key); }
    void setPreference(const QString& key, const QString& value) override
    {
        Preferences::instance().setString(key, value);
    }

    // Empty before the client is set up as well as when signed out; the service then leaves the
    // cache alone and refuses to queue.
    QString currentUserId() override
    {
        if (!sb::SupabaseClient::isInitialized())
            return {};
        const auto user = sb::SupabaseClient::instance().auth().currentUser();
        return user ? user->value(QStringLiteral("id")).toString() : QString();
    }

    QCoro::Task<QString> companyIdOfCurrentUser() override
    {
        AuthService auth;
        co_return co_await auth.getEmpresaIdUsuarioLogado();
    }

    QCoro::Task<void> callRpc(QString name, QJsonObject params) override
    {
        co_await sb::SupabaseClient::instance().rpc(name, params);
    }

    QCoro::Task<void> uploadObject(QString bucket, QString path, QByteArray bytes, QString contentType,
                                   bool overwrite) override
    {
        const QString cache = QStringLiteral("3600");
        co_await sb::SupabaseClient::instance().storage().from(bucket).upload(path, bytes, contentType, cache,
                                                                              overwrite);
    }

    QCoro::Task<void> upsertRow(QString table, QJsonObject row, QString onConflict) override
    {
        // The builder is a named variable, so it lives until the awaited request has finished.
        auto q = sb::SupabaseClient::instance().from(table);
        q.upsert(row, onConflict);
        co_await q.execute();
    }

    // Asks for a signed URL and throws it away: whether the storage can make one tells if the
    // object is there, without downloading it. Errors other than a missing object are rethrown, so
    // an outage is not taken for an absent photo.
    QCoro::Task<bool> objectExists(QString bucket, QString path) override
    {
        try {
            co_await sb::SupabaseClient::instance().storage().from(bucket).createSignedUrl(path, 60);
        } catch (const sb::StorageException& e) {
            // Missing objects answer 404 here, 400 with "not_found" from the hosted storage.
            if (e.status == 404 || e.error == QLatin1String("not_found") ||
                e.message().contains(QLatin1String("not found"), Qt::CaseInsensitive))
                co_return false;
            throw;
        }
        co_return true;
    }

    // Throws unless the service itself answered. A 401 counts as reachable; no HTTP status at all,
    // as after a timeout, reads as 0 and counts as down.
    QCoro::Task<void> probeBackend() override
    {
        if (!sb::SupabaseClient::isInitialized())
            throw sb::NetworkException(QStringLiteral("Servidor indisponivel."));
        auto& http = sb::SupabaseClient::instance().http();
        QNetworkRequest req = http.makeRequest(QStringLiteral("/auth/v1/health"), {}, false);
        req.setTransferTimeout(kProbeTimeoutMs);
        // Released through deleteLater because the coroutine may resume from the reply's own
        // finished signal, where deleting it directly is not allowed.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(http.manager().get(req),
                                                                       [](QNetworkReply* r) { r->deleteLater(); });
        co_await qCoro(reply.get()).waitForFinished();
        // Any answer of the service's own counts; a gateway's 502-504 means the service behind it is down.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status <= 0 || status == 502 || status == 503 || status == 504)
            throw sb::NetworkException(QStringLiteral("Servidor indisponivel."));
    }

    // Rethrows the error to sort it by type; what is not a backend error goes on to the base
    // class.
    QString errorText(std::exception_ptr error) override
    {
        try {
            std::rethrow_exception(error);
        } catch (const sb::BackendException& e) {
            return e.message();
        } catch (...) {
            return OfflineEnvironment::errorText(std::current_exception());
        }
    }
};

// Holds the environment between setApplicationEnvironment and the first call of instance, which
// moves it out.
std::unique_ptr<OfflineEnvironment>& configured()
{
    static std::unique_ptr<OfflineEnvironment> env;
    return env;
}

} // namespace

std::unique_ptr<OfflineEnvironment> makeApplicationOfflineEnvironment()
{
    return std::make_unique<ApplicationOfflineEnvironment>();
}

// Has to run before the first call of instance; an environment given later is not picked up.
void OfflineService::setApplicationEnvironment(std::unique_ptr<OfflineEnvironment> env)
{
    configured() = std::move(env);
}

OfflineService& OfflineService::instance()
{
    // Built once and never deleted, so no destructor runs during static teardown; the
    // constructor's aboutToQuit handler waits for background work instead.
    static OfflineService* service = [] {
        auto env = std::move(configured());
        if (!env)
            env = makeApplicationOfflineEnvironment();
        return new OfflineService(std::move(env), Connectivity::instance());
    }();
    return *service;
}
