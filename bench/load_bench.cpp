// Many keep-alive clients at once, as an office full of desktops: 70 % reads with an embed, 30 % inserts, each
// client signed in as one of several users. Reports errors, throughput, latencies, the slowest first answer and
// the server's resident memory before and after.
//   load_bench <fixture env file> [seconds, default 60] [clients, default 256] [users, default 8]
// Start a fixture first: tests/harness/backend_fixture.sh start /tmp/bench <vantiro-backend>.
#include "fixture_env.h"
#include "jwt.h"
#include "pg.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long residentKb(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: load_bench <fixture env file> [seconds] [clients] [users]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const auto env = readFixtureEnv(argv[1]);
    const double seconds = argc > 2 ? std::stod(argv[2]) : 60.0;
    const int clients = argc > 3 ? std::max(1, std::stoi(argv[3])) : 256;
    const int users = argc > 4 ? std::max(1, std::stoi(argv[4])) : 8;
    const std::string super = env.at("SUPERUSER_CONNINFO");
    const int port = std::stoi(env.at("PORT"));
    const std::string ca = env.at("SUPABASE_CA_FILE");
    const std::string anonKey = env.at("SUPABASE_ANON_KEY");
    const std::string secret = env.at("JWT_SECRET");
    std::string serverPid;
    std::getline(std::ifstream(std::filesystem::path(argv[1]).parent_path() / "serve.pid"), serverPid);

    {
        vb::PgConn db(super);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<std::string> tokens;
    for (int u = 0; u < users; ++u) {
        const long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        char sub[40];
        std::snprintf(sub, sizeof sub, "00000000-0000-4000-8000-%012d", u + 1);
        tokens.push_back(vb::signJwt(
            {{"role", "authenticated"}, {"sub", sub}, {"aud", "authenticated"}, {"iat", now}, {"exp", now + 7200}},
            secret));
    }

    const long rssBefore = serverPid.empty() ? -1 : residentKb(serverPid);
    std::atomic<bool> stop{false};
    std::atomic<long> errors{0};
    std::vector<std::vector<double>> latencies(clients);
    std::vector<double> firstAnswer(clients, 0);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            httplib::SSLClient cli("localhost", port);
            cli.set_ca_cert_path(ca.c_str());
            cli.enable_server_certificate_verification(true);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_read_timeout(30);
            const httplib::Headers headers{{"apikey", anonKey}, {"Authorization", "Bearer " + tokens[i % users]}};
            std::mt19937 rng(static_cast<unsigned>(i));
            bool first = true;
            while (!stop) {
                const auto t0 = Clock::now();
                httplib::Result r = rng() % 10 < 7 ? cli.Get("/rest/v1/load_obras?select=id,titulo,valor,"
                                                             "cliente:load_clientes(id,nome)&order=id&limit=20",
                                                             headers)
                                                   : cli.Post("/rest/v1/load_notas", headers,
                                                              R"({"nota":"visita técnica"})", "application/json");
                const auto t1 = Clock::now();
                if (!r || r->status >= 300)
                    ++errors;
                latencies[i].push_back(ms(t1 - t0));
                if (first)
                    firstAnswer[i] = ms(t1 - start);
                first = false;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long rssAfter = serverPid.empty() ? -1 : residentKb(serverPid);

    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(all.size() * q))]; };
    std::printf("%d keep-alive clients as %d users for %.0f s: 70 %% select with embed, 30 %% insert\n", clients, users,
                seconds);
    std::printf("requests %zu  errors %ld  throughput %.0f req/s\n", all.size(), errors.load(), all.size() / elapsed);
    std::printf("latency p50 %.2f ms  p99 %.2f ms  max %.1f ms\n", at(0.5), at(0.99), all.empty() ? 0 : all.back());
    std::printf("slowest first answer %.1f ms\n", *std::max_element(firstAnswer.begin(), firstAnswer.end()));
    std::printf("server resident memory %ld kB before, %ld kB after\n", rssBefore, rssAfter);

    vb::PgConn db(super);
    db.execScript("drop table if exists public.load_obras, public.load_clientes, public.load_notas cascade;"
                  "NOTIFY pgrst, 'reload schema';");
    return errors.load() == 0 ? 0 : 1;
}
