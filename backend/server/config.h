#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

namespace vb {

// max_connections of the database cluster this server makes.
inline constexpr int kClusterConnections = 200;

// Settings come from <data>/backend.conf (key = value lines), then from VANTIRO_* environment variables.
struct Config
{
    std::filesystem::path dataDir;
    std::string listenAddress = "127.0.0.1";
    int port = 54321;
    int dbPort = 54322;
    std::string schema = "public"; // schema exposed under /rest/v1
    std::string publicHost = "api.localhost";
    std::filesystem::path migrationsDir;
    std::filesystem::path functionsDir;
    std::filesystem::path tlsCert; // empty: generated under <data>/tls
    std::filesystem::path tlsKey;
    std::filesystem::path denoPath; // empty: looked up beside the sources, then on PATH
    long long maxUploadBytes = 50LL * 1024 * 1024;
    long long storageMinFreeBytes = 1024LL * 1024 * 1024; // uploads that would leave the disk less are refused
    int jwtExpirySeconds = 3600;
    int refreshReuseSeconds = 10; // a refresh token retried this soon after use answers the same new pair
    int poolSize = 24; // database connections per pool: REST on the I/O threads has one, other requests another
    // the most connections of each pool one user's requests hold at once (0: a third of the pool; -1: no bound)
    int poolPerUser = 0;
    int poolShare() const { return poolPerUser < 0 ? 0 : poolPerUser > 0 ? poolPerUser : std::max(1, poolSize / 3); }
    // the same for all the users of one company together (0: half the pool; -1: no bound)
    int poolPerCompany = 0;
    int companyShare() const
    {
        return poolPerCompany < 0 ? 0 : poolPerCompany > 0 ? poolPerCompany : std::max(1, poolSize / 2);
    }
    // the last free connections of each pool, kept for companies holding none, so that busy companies together
    // never take them all (0: a quarter of the pool; -1: none)
    int poolReserve = 0;
    int reserveShare() const
    {
        return poolReserve < 0 ? 0 : poolReserve > 0 ? std::min(poolReserve, poolSize - 1) : poolSize / 4;
    }
    // connections each pool opens beyond its size, one for each company with nothing in flight whose request
    // waited poolExtraAfterMs with none free, and closes once given back (0: 3 where the cluster's connections
    // leave room for them; -1: none)
    int poolExtra = 0;
    int poolExtraAfterMs = 400;
    int extraShare() const
    {
        if (poolExtra != 0)
            return std::max(0, poolExtra);
        // Both request pools and the internal one, and room for tools and the superusers' own.
        return std::clamp((kClusterConnections - 2 * poolSize - 4 - 20) / 2, 0, 3);
    }
    long long maxJsonBytes = 1024 * 1024; // request bodies other than storage uploads
    int statementTimeoutMs = 15000;       // per request, for statements run as the caller
    int poolWaitMs = 10000;               // a request waiting longer for a database connection answers 503
    int maxConnections = 1024;            // open client connections; more are closed at once
    int idleTimeoutSeconds = 60;          // keep-alive connection with no request under way
    int headerTimeoutSeconds = 10;        // from the first byte of a request to the end of its header block
    // open connections from one client address (0: a sixteenth of maxConnections, at least 4), so that a few
    // clients cannot hold them all
    int maxConnectionsPerAddress = 0;
    int connectionsPerAddress() const
    {
        return maxConnectionsPerAddress > 0 ? maxConnectionsPerAddress
                                            : std::min(maxConnections, std::max(4, maxConnections / 16));
    }
    // of them, those still in their TLS handshake or their first request's header (0: an eighth of the address's
    // connections, at least 4), which cost a client that never finishes them nothing
    int maxOpeningPerAddress = 0;
    int openingPerAddress() const
    {
        return maxOpeningPerAddress > 0 ? maxOpeningPerAddress
                                        : std::min(connectionsPerAddress(), std::max(4, connectionsPerAddress() / 8));
    }
    // bytes the request bodies being read or handled hold together, half for uploads and half for the others; a
    // body that would pass its half answers 503
    long long maxBodyMemory = 256LL * 1024 * 1024;
    // the most of each half the bodies of one company's users hold (of a user of no company, of the service role)
    // (0: a sixteenth of maxBodyMemory); never less than one body of the largest size the half takes
    long long maxBodyMemoryPerCompany = 0;
    long long bodyMemoryPerCompany() const
    {
        return maxBodyMemoryPerCompany > 0 ? maxBodyMemoryPerCompany : maxBodyMemory / 16;
    }
    int minBodyRate = 1024;   // bytes a second a request body must average once it had 10 s (0: no minimum)
    int bodyStallSeconds = 5; // a request body that brings no byte for this long is cut off (0: never)
    // bcrypt cost of new password hashes (4 to 31). Throwaway test backends lower it: hashing is most of
    // the work of creating and signing in their many users.
    int passwordHashCost = 10;
    // the edge functions' own connections to the server, on its local socket, apart from the clients' (whose
    // shares they never take)
    int maxFunctionConnections = 256;
    // whether this server sends the scheduled jobs' queued calls to the edge functions; off for a server started
    // beside another on the same database, which would otherwise take calls its own runtime may not answer
    bool sendQueuedCalls = true;

    std::filesystem::path pgDir() const { return dataDir / "pg"; }
    std::filesystem::path socketDir() const { return dataDir / "pg-socket"; }
    std::filesystem::path secretsDir() const { return dataDir / "secrets"; }
    std::filesystem::path tlsDir() const { return dataDir / "tls"; }
    // Settings handed to every edge function (provider keys, relay addresses): KEY=value lines.
    std::filesystem::path functionsEnvPath() const { return secretsDir() / "functions.env"; }
    std::filesystem::path storageDir() const { return dataDir / "storage"; }
    std::filesystem::path caCertPath() const { return tlsDir() / "ca.pem"; }
    std::filesystem::path certPath() const { return tlsCert.empty() ? tlsDir() / "server.pem" : tlsCert; }
    std::filesystem::path keyPath() const { return tlsKey.empty() ? tlsDir() / "server.key" : tlsKey; }
    std::string publicUrl() const { return "https://" + publicHost + ":" + std::to_string(port); }
};

Config loadConfig();

// Secrets live in 0600 files under <data>/secrets; created with random content on first use.
std::string readOrCreateSecret(const Config& cfg, const std::string& name, size_t randomBytes = 32);
std::string randomHex(size_t bytes);
std::string toHex(std::string_view data);
std::string randomBase64Url(size_t bytes);

// An exclusive lock on <dir>/.lock for as long as it lives: first runs started together (keys and serve) create
// shared files one at a time.
class DirLock
{
public:
    explicit DirLock(const std::filesystem::path& dir);
    ~DirLock();
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;

private:
    int m_fd = -1;
};

std::string superuserConninfo(const Config& cfg);
std::string authenticatorConninfo(const Config& cfg);

} // namespace vb
