#include "admin.h"
#include "cluster.h"
#include "jobs_http.h"
#include "server.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

void usage()
{
    std::cerr << "usage: vantiro-backend <command>\n"
                 "  db init|start|stop|status   manage the PostgreSQL cluster in the data folder\n"
                 "  migrate                     apply the SQL migrations not yet applied\n"
                 "  serve                       serve /auth/v1, /rest/v1, /storage/v1 and /functions/v1\n"
                 "  keys                        print the URL, keys and CA file a local build needs\n"
                 "  create-company --nome N --email E [--admin-nome A] [--password-file F]\n"
                 "Settings: <data>/backend.conf and VANTIRO_* variables (VANTIRO_DATA_DIR, VANTIRO_PORT, ...)\n";
}

int serve(vb::Config cfg)
{
    vb::ensureTlsFiles(cfg);
    vb::ServerContext ctx;
    ctx.cfg = cfg;
    ctx.jwtSecret = vb::readOrCreateSecret(cfg, "jwt_secret", 48);
    ctx.anonKey = vb::anonKey(ctx.jwtSecret);
    ctx.serviceKey = vb::serviceKey(ctx.jwtSecret);
    // Statements run for clients are bounded; the internal pool (migrations, catalogue) is not.
    const std::string requestOptions =
        " options='-c statement_timeout=" + std::to_string(std::max(0, cfg.statementTimeoutMs)) + "'";
    const vb::PoolExtra extra{cfg.extraShare(), cfg.poolExtraAfterMs};
    ctx.pool =
        std::make_unique<vb::PgPool>(vb::authenticatorConninfo(cfg) + requestOptions, cfg.poolSize, cfg.poolWaitMs,
                                     cfg.poolShare(), cfg.companyShare(), cfg.reserveShare(), extra);
    ctx.adminPool = std::make_unique<vb::PgPool>(vb::superuserConninfo(cfg), 4, cfg.poolWaitMs);
    ctx.asyncPool =
        std::make_unique<vb::PgAsyncPool>(vb::authenticatorConninfo(cfg) + requestOptions, cfg.poolSize, cfg.poolWaitMs,
                                          cfg.poolShare(), cfg.companyShare(), cfg.reserveShare(), extra);
    // A company is idle for a pool's extra connections only if it is idle in the other pool too. Unlinked before
    // the pools go.
    ctx.pool->elsewhere.set([async = ctx.asyncPool.get()](const vb::Share& s) { return async->inFlight(s); });
    ctx.asyncPool->elsewhere.set([blocking = ctx.pool.get()](const vb::Share& s) { return blocking->inFlight(s); });
    struct Unlink
    {
        vb::ServerContext& ctx;
        ~Unlink()
        {
            ctx.pool->elsewhere.set(nullptr);
            ctx.asyncPool->elsewhere.set(nullptr);
        }
    } unlink{ctx};
    // Fail early and clearly when the database is not there.
    {
        auto c = ctx.pool->acquire();
    }

    // The port is taken before anything else starts: a refused start leaves nothing running to tear down.
    std::signal(SIGPIPE, SIG_IGN);
    vb::Router router;
    // Scheduled jobs' calls to edge functions, which pg_net would send on a hosted project. Made before the
    // server so it goes after it: a call of its own still waiting on the server ends when the server closes.
    vb::HttpQueueSender jobsHttp(ctx);
    vb::HttpServer server(cfg, router, *ctx.asyncPool);
    if (const char* fd = std::getenv("VANTIRO_LISTEN_FD"); fd && *fd) {
        server.adopt(std::stoi(fd), cfg.port);
        ::unsetenv("VANTIRO_LISTEN_FD");
    } else {
        server.listen(cfg.listenAddress, cfg.port);
    }
    ctx.functionsSocket = vb::functionsSocketPath(cfg);
    server.listenForFunctions(ctx.functionsSocket.string());

    router.Get("/health", [](const vb::Request&, vb::Response& res) { vb::sendJson(res, 200, {{"status", "ok"}}); });
    vb::registerAuthRoutes(router, ctx);
    const auto restWork = vb::registerRestRoutes(router, ctx);
    vb::registerStorageRoutes(router, ctx);
    vb::registerFunctionRoutes(router, ctx);
    // The whole pool is opened before serving: a first burst of clients would otherwise wait for connections
    // being made (a password exchange and a cold catalogue each), up to a second on a busy machine.
    {
        std::vector<vb::PgPool::Lease> leases;
        for (int i = 0; i < cfg.poolSize; ++i)
            leases.push_back(ctx.pool->acquire());
    }
    ctx.asyncPool->open();
    if (cfg.sendQueuedCalls)
        jobsHttp.start();
    std::cout << "vantiro-backend listening on https://" << cfg.listenAddress << ":" << cfg.port << " (schema "
              << cfg.schema << ")" << std::endl;
    server.run();
    // Before the server's workers are joined: one may still wait for a function that waits for this server.
    vb::stopFunctionWorkers();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        usage();
        return 2;
    }
    try {
        vb::Config cfg = vb::loadConfig();
        const std::string& cmd = args[0];
        if (cmd == "db" && args.size() == 2) {
            if (args[1] == "init")
                return vb::dbInit(cfg);
            if (args[1] == "start")
                return vb::dbStart(cfg);
            if (args[1] == "stop")
                return vb::dbStop(cfg);
            if (args[1] == "status")
                return vb::dbStatus(cfg);
        } else if (cmd == "migrate") {
            return vb::migrate(cfg);
        } else if (cmd == "serve") {
            return serve(cfg);
        } else if (cmd == "keys") {
            vb::ensureTlsFiles(cfg);
            const std::string secret = vb::readOrCreateSecret(cfg, "jwt_secret", 48);
            std::cout << "SUPABASE_URL=" << cfg.publicUrl() << "\n"
                      << "SUPABASE_ANON_KEY=" << vb::anonKey(secret) << "\n"
                      << "SUPABASE_SERVICE_ROLE_KEY=" << vb::serviceKey(secret) << "\n"
                      << "SUPABASE_CA_FILE=" << cfg.caCertPath().string() << "\n";
            return 0;
        } else if (cmd == "create-company") {
            return vb::createCompany(cfg, {args.begin() + 1, args.end()});
        }
        usage();
        return 2;
    } catch (const vb::PgError& e) {
        std::cerr << "vantiro-backend: " << e.message << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "vantiro-backend: " << e.what() << "\n";
        return 1;
    }
}
