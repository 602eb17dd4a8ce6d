#include "admin.h"
#include "cluster.h"
#include "jobs_http.h"
#include "server.h"

#include <csignal>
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

httplib::SSLServer* g_server = nullptr;

int serve(vb::Config cfg)
{
    vb::ensureTlsFiles(cfg);
    vb::ServerContext ctx;
    ctx.cfg = cfg;
    ctx.jwtSecret = vb::readOrCreateSecret(cfg, "jwt_secret", 48);
    ctx.anonKey = vb::anonKey(ctx.jwtSecret);
    ctx.serviceKey = vb::serviceKey(ctx.jwtSecret);
    ctx.pool = std::make_unique<vb::PgPool>(vb::authenticatorConninfo(cfg), cfg.poolSize);
    ctx.adminPool = std::make_unique<vb::PgPool>(vb::superuserConninfo(cfg), 4);
    // Fail early and clearly when the database is not there.
    { auto c = ctx.pool->acquire(); }

    httplib::SSLServer server(cfg.certPath().c_str(), cfg.keyPath().c_str());
    if (!server.is_valid()) {
        std::cerr << "cannot load the TLS certificate " << cfg.certPath() << "\n";
        return 1;
    }
    const int threads = std::max(16, cfg.poolSize + 8);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(static_cast<size_t>(cfg.maxUploadBytes) + 1024 * 1024);
    server.set_keep_alive_max_count(1000);
    // Headers and body leave in separate writes: without this, Nagle and delayed ACKs add ~40 ms per response.
    server.set_tcp_nodelay(true);
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string msg = "internal error";
        try {
            std::rethrow_exception(ep);
        } catch (const vb::PgError& e) {
            vb::sendJson(res, 500, vb::errorBody(e.sqlstate, e.message));
            return;
        } catch (const std::exception& e) {
            msg = e.what();
        } catch (...) {
        }
        vb::sendJson(res, 500, vb::errorBody("XX000", msg));
    });
    server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        vb::sendJson(res, 200, {{"status", "ok"}});
    });
    vb::registerAuthRoutes(server, ctx);
    vb::registerRestRoutes(server, ctx);
    vb::registerStorageRoutes(server, ctx);
    vb::registerFunctionRoutes(server, ctx);
    // Scheduled jobs' calls to edge functions, which pg_net would send on a hosted project.
    vb::HttpQueueSender jobsHttp(ctx);
    jobsHttp.start();

    g_server = &server;
    std::signal(SIGTERM, [](int) { if (g_server) g_server->stop(); });
    std::signal(SIGINT, [](int) { if (g_server) g_server->stop(); });
    std::signal(SIGPIPE, SIG_IGN);
    std::cout << "vantiro-backend listening on https://" << cfg.listenAddress << ":" << cfg.port << " (schema "
              << cfg.schema << ")" << std::endl;
    if (!server.listen(cfg.listenAddress.c_str(), cfg.port)) {
        std::cerr << "cannot listen on " << cfg.listenAddress << ":" << cfg.port << "\n";
        return 1;
    }
    g_server = nullptr;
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
            if (args[1] == "init") return vb::dbInit(cfg);
            if (args[1] == "start") return vb::dbStart(cfg);
            if (args[1] == "stop") return vb::dbStop(cfg);
            if (args[1] == "status") return vb::dbStatus(cfg);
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
