// Throughput and latency of /rest/v1 against its floor: libpq sending exactly what the backend sends (BEGIN, the
// claims, the prepared statement, COMMIT, as the authenticator role) over as many connections as its pool has.
//   rest_bench <fixture env file> [seconds per run, default 5] [client counts, default 1,16,64,256]
//              [only the scenarios whose name starts with this: select, insert, rpc] [client threads, default 4]
//              [rounds, default 1] [cores of the HTTP clients, e.g. 7 or 6-7; default: they share every core]
// The HTTP clients share a few threads (https_load.h), so the bench takes little CPU from the server it measures.
// The clients are signed in as as many users as the pool has connections, so that no user's share of the pool
// bounds the backend below the floor; each floor connection runs as one of those users too.
// Beside each rate: CPU microseconds per request of this program, of the server and of PostgreSQL, and the
// interrupts one core sent another per request (remote wake-ups, dear in a virtual machine).
// With several rounds, backend and floor alternate that many times for each client count, and a summary line gives
// the median ratio and its spread: on a shared or virtual machine one run's floor can be off by half.
// With client cores given, the HTTP clients run there, and the server, PostgreSQL and the floor's libpq clients
// (which stand for the server) on the other cores: the desktops are other computers.
// Start a fixture first: tests/harness/backend_fixture.sh start /tmp/bench <vantiro-backend>; the env file is
// /tmp/bench/backend.env.
#include "cpu_use.h"
#include "fixture_env.h"
#include "https_load.h"
#include "jwt.h"
#include "pg.h"
#include "rest_sql.h"
#include "schema_cache.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
struct Stats
{
    double rps = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    long errors = 0;
    long requests = 0;
    bench::CpuUse cpuPerRequestUs; // filled in by the caller, who samples around the run
};

Stats summarize(const std::vector<std::vector<double>>& latencies, long errors, double elapsed)
{
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Stats s;
    s.rps = all.size() / elapsed;
    s.requests = static_cast<long>(all.size());
    s.p50 = bench::percentile(all, 0.5);
    s.p99 = bench::percentile(all, 0.99);
    s.max = all.empty() ? 0 : all.back();
    s.errors = errors;
    return s;
}

// CPU microseconds (and inter-core interrupts) per request, from samples taken before and after a run.
void perRequest(Stats& st, const bench::CpuUse& a, const bench::CpuUse& b)
{
    const double n = static_cast<double>(std::max<long>(1, st.requests));
    st.cpuPerRequestUs = {(b.self - a.self) * 1e6 / n, (b.server - a.server) * 1e6 / n, (b.db - a.db) * 1e6 / n,
                          (b.ipis - a.ipis) / n};
}

// Runs `clients` workers for `seconds`; each worker gets a fresh operation from makeWorker (its own connection).
// The CPU samples come while the workers' connections are open: a database process that starts and ends between
// two samples would be in neither.
Stats measure(const std::function<std::function<bool()>()>& makeWorker, double seconds, int clients,
              const std::vector<int>& cores, const std::function<bench::CpuUse()>& sample)
{
    const int kClients = clients;
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<long> errors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::vector<std::function<bool()>> workers;
    for (int i = 0; i < kClients; ++i)
        workers.push_back(makeWorker());
    for (auto& w : workers)
        w(); // warm up the connection outside the measurement
    const auto cpu0 = sample();
    const auto start = Clock::now();
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            bench::pinThisThread(cores);
            while (!stop) {
                const auto t0 = Clock::now();
                if (!workers[i]())
                    ++errors;
                latencies[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    Stats st = summarize(latencies, errors, std::chrono::duration<double>(Clock::now() - start).count());
    perRequest(st, cpu0, sample());
    return st;
}

// The same figures for HTTP clients that each send their request (its bytes; client i the i-th modulo their
// number) over their own keep-alive connection. The CPU samples leave the TLS handshakes out.
Stats measureHttp(const bench::HttpsLoad& load, const std::vector<std::string>& requests, double seconds, int clients,
                  const std::function<bench::CpuUse()>& sample)
{
    const auto next = [&requests](int i) -> const std::string& { return requests[i % requests.size()]; };
    double elapsed = 0;
    bench::CpuUse cpu0, cpu1;
    const auto records = bench::runHttpsLoad(
        load, clients, seconds, next, elapsed, [&] { cpu0 = sample(); }, [&] { cpu1 = sample(); });
    std::vector<std::vector<double>> latencies;
    long errors = 0;
    for (const auto& r : records) {
        latencies.push_back(r.latenciesMs);
        errors += r.errors;
    }
    Stats st = summarize(latencies, errors, elapsed);
    perRequest(st, cpu0, cpu1);
    return st;
}

struct Scenario
{
    std::string name;
    std::string method;
    std::string path; // under /rest/v1/
    std::string body;
    vb::SqlStatement sql;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: rest_bench <fixture env file> [seconds per run] [client counts: 1,16,64,256] "
                             "[scenario: select, insert, rpc] [client threads] [rounds] [client cores]\n");
        return 2;
    }
    // A client the server drops must count as an error, not end the run.
    std::signal(SIGPIPE, SIG_IGN);
    const auto env = readFixtureEnv(argv[1]);
    const double seconds = argc > 2 ? std::stod(argv[2]) : 5.0;
    std::vector<int> clientCounts;
    {
        std::string list = argc > 3 ? argv[3] : "1,16,64,256";
        for (size_t start = 0; start < list.size();) {
            const auto comma = list.find(',', start);
            clientCounts.push_back(std::max(1, std::stoi(list.substr(start, comma - start))));
            start = comma == std::string::npos ? list.size() : comma + 1;
        }
    }
    const std::string only = argc > 4 ? argv[4] : "";
    const int clientThreads = argc > 5 ? std::max(1, std::stoi(argv[5])) : 4;
    const int rounds = argc > 6 ? std::max(1, std::stoi(argv[6])) : 1;
    const std::vector<int> clientCores = bench::parseCores(argc > 7 ? argv[7] : "");
    const std::vector<int> serverCores = clientCores.empty() ? std::vector<int>{} : bench::otherCores(clientCores);
    const std::string super = env.at("SUPERUSER_CONNINFO");
    const std::string dataDir = env.at("DATA_DIR");
    std::string authenticatorPassword;
    std::getline(std::ifstream(dataDir + "/secrets/pg_authenticator_password"), authenticatorPassword);
    const std::string authenticator = "host=127.0.0.1 port=" + env.at("DB_PORT") +
                                      " dbname=vantiro user=authenticator password=" + authenticatorPassword;
    // The fixture keeps serve's pid beside its env file; the postmaster's is in the cluster's directory.
    const long serverPid = bench::readPid(std::filesystem::path(argv[1]).parent_path() / "serve.pid");
    const long postmasterPid = bench::readPid(dataDir + "/pg/postmaster.pid");
    int poolSize = 24;
    {
        std::ifstream conf(dataDir + "/backend.conf");
        std::string line;
        while (std::getline(conf, line))
            if (line.rfind("pool_size", 0) == 0 && line.find('=') != std::string::npos)
                poolSize = std::stoi(line.substr(line.find('=') + 1));
    }
    bench::HttpsLoad load;
    load.port = std::stoi(env.at("PORT"));
    load.caFile = env.at("SUPABASE_CA_FILE");
    load.threads = clientThreads;
    load.cores = clientCores;
    const std::string anonKey = env.at("SUPABASE_ANON_KEY");
    std::vector<std::string> tokens;
    std::vector<vb::Claims> users;
    {
        const long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        for (int u = 0; u < poolSize; ++u) {
            char sub[40];
            std::snprintf(sub, sizeof sub, "00000000-0000-4000-8000-%012d", u + 1);
            const nlohmann::json payload = {
                {"role", "authenticated"}, {"sub", sub}, {"aud", "authenticated"}, {"iat", now}, {"exp", now + 7200}};
            tokens.push_back(vb::signJwt(payload, env.at("JWT_SECRET")));
            users.push_back(vb::claimsFrom(payload));
        }
    }

    {
        vb::PgConn db(super);
        db.execScript(R"SQL(
drop table if exists public.bench_obras, public.bench_clientes, public.bench_log cascade;
create table public.bench_clientes (id int primary key, nome text not null);
create table public.bench_obras (id int primary key, titulo text not null, valor numeric(12,2),
  cliente_id int references public.bench_clientes);
create table public.bench_log (id bigint generated always as identity primary key, nota text,
  criado_em timestamptz default now());
insert into public.bench_clientes select g, 'Cliente ' || g from generate_series(1, 20) g;
insert into public.bench_obras select g, 'Obra número ' || g, g * 10.5, 1 + g % 20 from generate_series(1, 500) g;
create or replace function public.bench_soma(a int, b int) returns int language sql stable as 'select a + b';
grant all on public.bench_clientes, public.bench_obras, public.bench_log to authenticated;
NOTIFY pgrst, 'reload schema';
)SQL");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The statements the endpoint generates, to run them directly too.
    std::shared_ptr<const vb::SchemaCache> cache;
    {
        vb::PgConn db(super);
        cache = vb::SchemaCache::load(db, "public");
    }
    std::vector<Scenario> scenarios;
    {
        vb::ReadPlan read;
        read.table = "bench_obras";
        read.query = vb::parseQuery({{"select", "id,titulo,valor,cliente:bench_clientes(id,nome)"}, {"order", "id"}});
        read.limit = 50;
        scenarios.push_back({"select 50 rows + embed", "GET",
                             "bench_obras?select=id,titulo,valor,cliente:bench_clientes(id,nome)&order=id&limit=50", "",
                             vb::buildRead(*cache, read)});
        vb::WritePlan insert;
        insert.table = "bench_log";
        insert.columns = {"nota"};
        insert.body = R"([{"nota":"medição"}])";
        scenarios.push_back(
            {"insert one row", "POST", "bench_log", R"({"nota":"medição"})", vb::buildWrite(*cache, insert)});
        vb::RpcPlan rpc;
        const auto fn = cache->functions.find("bench_soma");
        rpc.function = &fn->second;
        rpc.argKeys = {"a", "b"};
        rpc.body = R"({"a":1,"b":2})";
        scenarios.push_back({"rpc bench_soma", "POST", "rpc/bench_soma", rpc.body, vb::buildRpc(*cache, rpc)});
    }

    std::optional<bench::ServerOnCores> placed(std::in_place, serverPid, postmasterPid, serverCores);
    std::printf("%.1f s per run; clients signed in as %d users; floor over at most %d connections (the backend's "
                "pool)\n",
                seconds, poolSize, poolSize);
    if (!clientCores.empty())
        std::printf("HTTP clients on cores %s, the server, PostgreSQL and the floor on the others\n", argv[7]);
    std::printf("\n");
    std::printf("%-24s %7s %-8s %9s %8s %8s %8s %7s %6s %23s %6s\n", "", "", "", "", "", "", "", "", "",
                "CPU us per request", "inter-");
    std::printf("%-24s %7s %-8s %9s %8s %8s %8s %7s %6s %7s %7s %7s %6s\n", "scenario", "clients", "via", "req/s",
                "p50 ms", "p99 ms", "max ms", "errors", "ratio", "client", "server", "db", "core");
    const auto row = [](const char* name, const char* via, const Stats& st, int n, double ratio) {
        std::printf("%-24s %7d %-8s %9.0f %8.2f %8.2f %8.1f %7ld", name, n, via, st.rps, st.p50, st.p99, st.max,
                    st.errors);
        if (ratio >= 0)
            std::printf(" %6.2f", ratio);
        else
            std::printf(" %6s", "");
        const auto& cpu = st.cpuPerRequestUs;
        std::printf(" %7.0f %7.0f %7.0f %6.2f\n", cpu.self, cpu.server, cpu.db, cpu.ipis);
    };
    for (const auto& sc : scenarios) {
        if (sc.name.rfind(only, 0) != 0)
            continue;
        // Client i as user i modulo their number.
        std::vector<std::string> requests;
        for (const auto& token : tokens)
            requests.push_back(
                bench::restRequest(load, sc.method == "GET" ? bench::http::verb::get : bench::http::verb::post,
                                   "/rest/v1/" + sc.path, anonKey, token, sc.method == "GET" ? "" : sc.body));
        for (const int clients : clientCounts) {
            std::vector<double> ratios;
            for (int round = 0; round < rounds; ++round) {
                const auto sample = [&] { return bench::sampleCpu(serverPid, postmasterPid); };
                Stats http = measureHttp(load, requests, seconds, clients, sample);
                int opened = 0;
                Stats floor = measure(
                    [&] {
                        auto conn = std::make_shared<vb::PgConn>(authenticator);
                        const vb::Claims& user = users[opened++ % users.size()];
                        return std::function<bool()>([conn, &sc, &user] {
                            try {
                                conn->pipeline({{"BEGIN", {}},
                                                {vb::kSetClaimsSql, {user.role, user.json}},
                                                {sc.sql.sql, sc.sql.params},
                                                {"COMMIT", {}}});
                                return true;
                            } catch (const vb::PgError&) {
                                if (conn->ok() && conn->inTransaction())
                                    conn->execScript("ROLLBACK");
                                return false;
                            }
                        });
                    },
                    seconds, std::min(clients, poolSize), serverCores, sample);
                ratios.push_back(floor.rps > 0 ? http.rps / floor.rps : 0.0);
                row(sc.name.c_str(), "backend", http, clients, ratios.back());
                row("", "floor", floor, std::min(clients, poolSize), -1);
                std::fflush(stdout);
            }
            if (rounds > 1) {
                std::sort(ratios.begin(), ratios.end());
                const size_t mid = ratios.size() / 2;
                const double median = ratios.size() % 2 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
                std::printf("%-24s %7d ratio over %d rounds: median %.2f, %.2f to %.2f\n", "", clients, rounds, median,
                            ratios.front(), ratios.back());
                std::fflush(stdout);
            }
        }
        std::printf("\n");
    }

    placed.reset();
    vb::PgConn db(super);
    db.execScript("drop table if exists public.bench_obras, public.bench_clientes, public.bench_log cascade;"
                  "drop function if exists public.bench_soma(int, int); NOTIFY pgrst, 'reload schema';");
    return 0;
}
