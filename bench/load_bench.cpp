// Many keep-alive clients at once, as an office full of desktops: 70 % reads with an embed, 30 % inserts, each
// client signed in as one of several users. Reports errors, throughput, latencies, the slowest first answer and
// the server's resident memory before and after.
//   load_bench <fixture env file> [seconds, default 60] [clients, default 256] [users, default 8]
//              [client threads, default 4] [cores of the clients, e.g. 7; default: they share every core]
// With client cores given, the server and PostgreSQL run on the other cores for the run, as they would on a computer
// of their own.
// Start a fixture first: tests/harness/backend_fixture.sh start /tmp/bench <vantiro-backend>.
#include "cpu_use.h"
#include "fixture_env.h"
#include "https_load.h"
#include "jwt.h"
#include "pg.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace {

// Resident memory of a process in kB, from Linux's /proc. In "VmRSS:   12345 kB" the six
// characters of the label are cut off, and stol skips the blanks and stops before the unit. Gives
// -1 when the process is gone or the line is missing.
long residentKb(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: load_bench <fixture env file> [seconds] [clients] [users] [client threads] "
                             "[client cores]\n");
        return 2;
    }
    // Writing to a connection the peer has closed should come back as an error that is counted,
    // not end the process by signal.
    std::signal(SIGPIPE, SIG_IGN);
    const auto env = readFixtureEnv(argv[1]);
    const double seconds = argc > 2 ? std::stod(argv[2]) : 60.0;
    // At least one client: runHttpsLoad() clamps its thread count between 1 and this number, a
    // range that must not be empty.
    const int clients = argc > 3 ? std::max(1, std::stoi(argv[3])) : 256;
    // At least one user, since the clients are dealt out by the remainder of this number.
    const int users = argc > 4 ? std::max(1, std::stoi(argv[4])) : 8;
    const std::string super = env.at("SUPERUSER_CONNINFO");
    bench::HttpsLoad load;
    load.port = std::stoi(env.at("PORT"));
    load.caFile = env.at("SUPABASE_CA_FILE");
    load.threads = argc > 5 ? std::max(1, std::stoi(argv[5])) : 4;
    load.warmUp = false; // the first answers are measured too
    load.cores = bench::parseCores(argc > 6 ? argv[6] : "");
    const std::string anonKey = env.at("SUPABASE_ANON_KEY");
    const std::string secret = env.at("JWT_SECRET");
    std::string serverPid;
    // The pid file is looked for beside the fixture file. Without it serverPid stays empty and the
    // memory figures are reported as -1.
    std::getline(std::ifstream(std::filesystem::path(argv[1]).parent_path() / "serve.pid"), serverPid);

    {
        vb::PgConn db(super);
        // Dropping first makes the script repeatable after a run that ended early. The foreign key
        // from load_obras to load_clientes is what the embedded read follows, and the notification
        // makes the REST layer learn of the new tables.
        db.execScript(R"SQL(
drop table if exists public.load_obras, public.load_clientes, public.load_notas cascade;
create table public.load_clientes (id int primary key, nome text not null);
create table public.load_obras (id int primary key, titulo text not null, valor numeric(12,2),
  cliente_id int references public.load_clientes);
create table public.load_notas (id bigint generated always as identity primary key, autor uuid, nota text,
  criado_em timestamptz default now());
insert into public.load_clientes select g, 'Cliente ' || g from generate_series(1, 20) g;
insert into public.load_obras select g, 'Obra número ' || g, g * 10.5, 1 + g % 20 from generate_series(1, 500) g;
grant select on public.load_clientes, public.load_obras to authenticated;
grant select, insert on public.load_notas to authenticated;
NOTIFY pgrst, 'reload schema';
)SQL");
    }
    // The notification is handled asynchronously; requests sent at once could still meet the old
    // schema.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<std::string> tokens;
    for (int u = 0; u < users; ++u) {
        const long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // User 0 gets the id ending in 000000000001. An id is 36 characters, so it fits with its
        // terminator.
        char sub[40];
        std::snprintf(sub, sizeof sub, "00000000-0000-4000-8000-%012d", u + 1);
        // The tokens last two hours and are not renewed, so the run has to be shorter than that.
        tokens.push_back(vb::signJwt(
            {{"role", "authenticated"}, {"sub", sub}, {"aud", "authenticated"}, {"iat", now}, {"exp", now + 7200}},
            secret));
    }

    // Each client's two requests as its user, and its own draw between them.
    std::vector<std::string> reads, inserts;
    // Seeded with the client's index, so each client draws the same sequence in every run.
    std::vector<std::mt19937> draws;
    for (int i = 0; i < clients; ++i) {
        // With 8 users, client 9 signs in as user 1.
        const std::string& token = tokens[i % users];
        reads.push_back(bench::restRequest(
            load, bench::http::verb::get,
            "/rest/v1/load_obras?select=id,titulo,valor,cliente:load_clientes(id,nome)&order=id&limit=20", anonKey,
            token));
        inserts.push_back(bench::restRequest(load, bench::http::verb::post, "/rest/v1/load_notas", anonKey, token,
                                             R"({"nota":"visita técnica"})"));
        draws.emplace_back(static_cast<unsigned>(i));
    }
    // Draws 0 to 6 read, 7 to 9 insert. It is called from several threads without a lock, which
    // works because client i touches only its own generator. The returned reference must outlive
    // the exchange, so the vectors must not grow from here on.
    const auto next = [&](int i) -> const std::string& { return draws[i]() % 10 < 7 ? reads[i] : inserts[i]; };

    long rssBefore = -1, rssAfter = -1;
    double elapsed = 0;
    std::vector<bench::ClientRecord> records;
    {
        // The placement lasts as long as this block, so the run and both memory readings have to
        // stay inside it.
        const bench::ServerOnCores placed(serverPid.empty() ? 0 : std::stol(serverPid),
                                          bench::readPid(env.at("DATA_DIR") + "/pg/postmaster.pid"),
                                          load.cores.empty() ? std::vector<int>{} : bench::otherCores(load.cores));
        rssBefore = serverPid.empty() ? -1 : residentKb(serverPid);
        records = bench::runHttpsLoad(load, clients, seconds, next, elapsed);
        rssAfter = serverPid.empty() ? -1 : residentKb(serverPid);
    }

    std::vector<double> all;
    long errors = 0;
    // A client without any answer holds -1 and so does not affect the maximum.
    double slowestFirst = 0;
    for (const auto& r : records) {
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
        errors += r.errors;
        slowestFirst = std::max(slowestFirst, r.firstAnswerMs);
    }
    // percentile() and all.back() below both rely on the ascending order.
    std::sort(all.begin(), all.end());
    std::printf("%d keep-alive clients as %d users for %.0f s: 70 %% select with embed, 30 %% insert\n", clients, users,
                seconds);
    if (!load.cores.empty())
        std::printf("clients on cores %s, the server and PostgreSQL on the others\n", argv[6]);
    // Failed requests count here as well. The divisor is the real window: if the last answer of a
    // 60 s run comes at 60.4 s, it is 60.4.
    std::printf("requests %zu  errors %ld  throughput %.0f req/s\n", all.size(), errors, all.size() / elapsed);
    std::printf("latency p50 %.2f ms  p99 %.2f ms  max %.1f ms\n", bench::percentile(all, 0.5),
                bench::percentile(all, 0.99), all.empty() ? 0 : all.back());
    std::printf("slowest first answer %.1f ms\n", slowestFirst);
    std::printf("server resident memory %ld kB before, %ld kB after\n", rssBefore, rssAfter);

    vb::PgConn db(super);
    db.execScript("drop table if exists public.load_obras, public.load_clientes, public.load_notas cascade;"
                  "NOTIFY pgrst, 'reload schema';");
    // A single failed request makes the exit status 1, so a script can tell.
    return errors == 0 ? 0 : 1;
}
