#pragma once

#include "config.h"
#include "jwt.h"
#include "pg.h"
#include "pg_async.h"

#include "http.h"
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vb {

// The company of each signed-in user, for the company's share of the pools: read once, then kept a minute (a
// user moved to another company counts against the old one's share until then).
class CompanyCache
{
public:
    std::optional<std::string> find(const std::string& user) const; // "" for a user of no company
    void keep(const std::string& user, std::string company) const;

private:
    using Clock = std::chrono::steady_clock;
    mutable std::mutex m_mutex;
    mutable std::unordered_map<std::string, std::pair<std::string, Clock::time_point>> m_companies;
};

// What every endpoint family shares while the server runs.
struct ServerContext
{
    Config cfg;
    std::string jwtSecret;
    std::string anonKey;
    std::string serviceKey;
    std::unique_ptr<PgPool> pool;            // requests, as authenticator switching roles
    std::unique_ptr<PgPool> adminPool;       // internal bookkeeping that no role may do (token rotation, catalogue)
    std::unique_ptr<PgAsyncPool> asyncPool;  // requests, like pool, for handlers that run on the I/O threads
    std::atomic<long long> schemaVersion{0}; // bumped when migrations or fixtures change the catalogue
    CompanyCache companies;
    std::filesystem::path functionsSocket; // where the edge functions reach the server; empty: by SUPABASE_URL
};

// A local socket path for this process's edge functions to reach it, in a folder only this user may open.
std::filesystem::path functionsSocketPath(const Config& cfg);

long long nowSeconds();

// The caller behind a request: "Authorization: Bearer", else the apikey header, else anonymous. A signed-in user's
// claims carry the user's company; on an I/O thread, a user whose company is not known yet throws NeedsWorker.
struct Caller
{
    std::optional<Claims> claims; // set when the request may go on
    JwtError error = JwtError::None;
    bool badScheme = false; // an Authorization header that is not Bearer
};
Caller resolveCaller(const ServerContext& ctx, const Request& req);

// Whether the server knows the caller: a signed-in user or the service role, not the anonymous key nor no key.
bool knownCaller(const Claims& claims);
// What a known caller may send to a route taking limit bytes: its bodies count against its company's share (a
// user of none, its own; the service role, the service's). An unknown caller's grant takes kUnknownCallerBody at
// most, counted against no share.
BodyGrant bodyGrant(const Claims& claims, long long limit, bool upload = false);

// resolveCaller for the REST family: on a bad token it fills res with a 401 in PostgREST's shape.
std::optional<Claims> authenticate(const ServerContext& ctx, const Request& req, Response& res);

void sendJson(Response& res, int status, const nlohmann::json& body);
// PostgREST-shaped error body: code, message, details, hint.
nlohmann::json errorBody(const std::string& code, const std::string& message,
                         const std::optional<std::string>& details = {}, const std::optional<std::string>& hint = {});
// HTTP status PostgREST gives a database error, for the role the request ran as.
int statusForSqlState(const PgError& e, const std::string& role);
void sendPgError(Response& res, const PgError& e, const std::string& role);

// What a family runs beside its handlers; destroying it stops that work and waits for it, so it must go
// before the ServerContext it uses.
class BackgroundWork
{
public:
    virtual ~BackgroundWork() = default;
};

// Endpoint families; each registers its routes on the server. The REST family listens for catalogue changes.
[[nodiscard]] std::unique_ptr<BackgroundWork> registerRestRoutes(Router& server, ServerContext& ctx);
void registerAuthRoutes(Router& server, ServerContext& ctx);
void registerStorageRoutes(Router& server, ServerContext& ctx);
void registerFunctionRoutes(Router& server, ServerContext& ctx);
// Ends the edge functions' workers, so a request still forwarded to one ends too and the server can stop.
void stopFunctionWorkers();

} // namespace vb
