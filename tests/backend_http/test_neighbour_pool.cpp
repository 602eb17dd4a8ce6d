// The database pools beside a hostile client: what busy callers do to an honest neighbour's requests.
#include "company_factory.h"
#include "http.h"
#include "pg.h"
#include "pg_async.h"
#include "serve_process.h"
#include "server.h"
#include "sql_value.h"
#include "test_env.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::unique_ptr<httplib::SSLClient> clientOf(int port, int timeoutSeconds = 120)
{
    auto c = std::make_unique<httplib::SSLClient>("localhost", port);
    c->set_ca_cert_path(vt::TestEnv::get().caFile.c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(timeoutSeconds, 0);
    return c;
}

httplib::Headers bearer(const std::string& token, bool single = false)
{
    httplib::Headers h = {{"apikey", vt::TestEnv::get().anonKey}, {"Authorization", "Bearer " + token}};
    if (single)
        h.emplace("Accept", "application/vnd.pgrst.object+json");
    return h;
}

// A listening socket on a free loopback port, for a server to take over.
struct FreePort
{
    net::io_context io;
    tcp::acceptor listening{io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
    int port() const { return listening.local_endpoint().port(); }
};

// `serve` of the shared test data with settings of its own, stopped at the end of the test.
class OwnServer
{
public:
    explicit OwnServer(const std::vector<std::pair<std::string, std::string>>& settings)
    {
        FreePort bound;
        m_port = bound.port();
        m_pid = vt::startServe(bound.listening.native_handle(), m_port, settings);
        bound.listening.close();
        for (int i = 0; i < 300 && !m_up; ++i) {
            const auto r = clientOf(m_port, 5)->Get("/health");
            m_up = r && r->status == 200;
            if (!m_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~OwnServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool up() const { return m_up; }
    int port() const { return m_port; }

private:
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_up = false;
};

struct Neighbour
{
    const char* name;
    bool single;         // the calls and the read go to a worker and the blocking pool, else the I/O threads' pool
    int users = 1;       // users of each busy company
    int callsEach = 3;   // calls each user keeps going
    bool locked = false; // each call waits on a row held locked until the statement time-out, else sleeps kSlow
};

class NeighbourPool : public ::testing::TestWithParam<Neighbour>
{
};

// Eight busy companies keep slow calls going, more than their share each, on a pool of 8 whose last 2 are the
// reserve; each call ends after a few seconds and its connection goes to one of the calls waiting. An idle
// company's reads are served at once, long before a slow call that was running when they were sent can end. A
// busy company whose only connection came back looked like a company holding none, and the reserve was theirs in
// turn: the idle company's read waited behind their older calls. With two users a company on locked rows, a busy
// company looked in one pool like one with nothing in flight (its other calls in the other pool, where a user's
// calls go until the server knows its company, or given up on the pool's wait), and took the last connections:
// the whole pool waited on locks until the statement time-out and the idle company's read got 503.
TEST_P(NeighbourPool, IdleCompanyIsServedWhileManyCompaniesAreBusy)
{
    std::signal(SIGPIPE, SIG_IGN);
    const Neighbour row = GetParam();
    const auto kSlow = std::chrono::seconds(row.locked ? 10 : 8);
    // Far below a locked call's time-out; generous for a read the pool may answer from a connection beyond it.
    const auto kServed = row.locked ? std::chrono::seconds(3) : kSlow;
    // No slow call ends on the statement timeout while the test runs, nor, but on locked rows, a call on the
    // pool's wait. Locked rows as the server's defaults: the pool's wait shorter than the statement time-out.
    OwnServer server({{"VANTIRO_POOL_SIZE", "8"},
                      {"VANTIRO_POOL_WAIT_MS", row.locked ? "4000" : "60000"},
                      {"VANTIRO_STATEMENT_TIMEOUT_MS", row.locked ? std::to_string(kSlow.count() * 1000) : "600000"}});
    ASSERT_TRUE(server.up()) << "the server never answered";
    const std::string fn = "vizinho_lento_" + std::to_string(::getpid()) + (row.single ? "_s" : "_p");
    vt::sqlAsSuperuser("create function public." + fn +
                       "(segundos float) returns setof int language sql as 'select 1 from pg_sleep(segundos)'");
    vt::sqlAsSuperuser("grant execute on function public." + fn + "(float) to authenticated");
    vt::sqlAsSuperuser("notify pgrst, 'reload schema'");

    // Each busy user's token, and the path of the row its company's calls change.
    std::vector<std::pair<std::string, std::string>> busy;
    std::vector<std::string> rows;
    for (int i = 0; i < 8; ++i) {
        const auto company = vt::createCompany(
            {.employees = std::vector<vt::EmployeeOptions>(static_cast<size_t>(row.users - 1),
                                                           {.perfil = "TECNICO", .permissoes = {"clientes"}})});
        rows.push_back(vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) values ($1, 'L')"
                                          " returning id::text as id",
                                          {company.id})[0]["id"]
                           .get<std::string>());
        const std::string path = "/rest/v1/clientes?id=eq." + rows.back();
        busy.emplace_back(company.admin.signIn(), path);
        for (const auto& e : company.employees)
            busy.emplace_back(e.signIn(), path);
    }
    const auto idle = vt::createCompany();
    const std::string idleToken = idle.admin.signIn();
    const std::string cliente = vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) values ($1, 'V')"
                                                   " returning id::text as id",
                                                   {idle.id})[0]["id"]
                                    .get<std::string>();
    const std::string call = "/rest/v1/rpc/" + fn;
    // The server knows the idle caller's company, and the function.
    ASSERT_EQ(clientOf(server.port())->Get("/rest/v1/clientes?select=id", bearer(idleToken))->status, 200);
    for (int i = 0; i < 100; ++i) {
        const auto r =
            clientOf(server.port())
                ->Post(call.c_str(), bearer(busy[0].first, row.single), R"({"segundos":0})", "application/json");
        if (r && r->status == 200)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The administrators' companies are known; each employee's first call goes to a worker, to the other pool
    // than its administrator's calls, as a second user's first request does.
    for (size_t c = 0; row.locked && c < busy.size(); c += static_cast<size_t>(row.users))
        ASSERT_EQ(clientOf(server.port())->Get("/rest/v1/clientes?select=id", bearer(busy[c].first))->status, 200);
    // The busy companies' rows stay locked while the test runs.
    std::optional<vb::PgConn> holder;
    if (row.locked) {
        holder.emplace(vt::TestEnv::get().superuserConninfo);
        holder->execScript("begin");
        std::string ids;
        for (const auto& id : rows)
            ids += (ids.empty() ? "'" : ",'") + id + "'";
        holder->execScript("select 1 from public.clientes where id in (" + ids + ") for update");
    }

    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> served(busy.size());
    std::vector<std::thread> flood;
    for (size_t c = 0; c < busy.size(); ++c)
        for (int i = 0; i < row.callsEach; ++i)
            flood.emplace_back([&, c] {
                auto client = clientOf(server.port());
                while (!stop) {
                    const auto headers = bearer(busy[c].first, row.single);
                    const auto r =
                        row.locked
                            ? client->Patch(busy[c].second.c_str(), headers, R"({"nome":"M"})", "application/json")
                            : client->Post(call.c_str(), headers,
                                           R"({"segundos":)" + std::to_string(kSlow.count()) + "}", "application/json");
                    // A call on a locked row ends on the statement timeout.
                    served[c] += r && (row.locked || r->status == 200);
                }
            });
    auto reader = clientOf(server.port(), 30);
    const auto read = [&] {
        const auto t = std::chrono::steady_clock::now();
        const auto r =
            reader->Get(("/rest/v1/clientes?select=id,nome&id=eq." + cliente).c_str(), bearer(idleToken, row.single));
        const auto took = std::chrono::steady_clock::now() - t;
        EXPECT_EQ(r ? r->status : 0, 200) << (r ? r->body : "no answer");
        EXPECT_LT(took, kServed) << "the read waited for the busy companies' calls";
    };
    if (row.locked) {
        // A read each second from the first calls on, through two rounds of locked calls ending on the time-out
        // and of waiting calls given up on the pool's wait.
        for (int i = 0; i < 25; ++i) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            read();
            std::this_thread::sleep_until(next);
        }
    } else {
        // Every busy user has had a slow call end: each connection has come back at least once.
        const auto allServed = [&] {
            return std::all_of(served.begin(), served.end(), [](const auto& n) { return n > 0; });
        };
        for (int i = 0; i < 1200 && !allServed(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(allServed()) << "a busy company's calls were never served";
        for (int i = 0; i < 3; ++i)
            read();
    }
    stop = true;
    if (holder)
        holder->execScript("rollback");
    for (auto& t : flood)
        t.join();
    vt::sqlAsSuperuser("drop function public." + fn + "(float)");
    vt::sqlAsSuperuser("notify pgrst, 'reload schema'");
}

INSTANTIATE_TEST_SUITE_P(
    Table, NeighbourPool,
    testing::Values(Neighbour{"IoThreads", false}, Neighbour{"Workers", true},
                    Neighbour{"EightBusyCompaniesOfTwoUsersWhileAnIdleOneReads", false, 2, 8, true},
                    Neighbour{"EightBusyCompaniesOfTwoUsersWhileAnIdleOneReadsOnWorkers", true, 2, 8, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that a handler sends to a worker while every connection is taken waits in the pool's queue, then
// runs its handler once, with the connection it was granted: it does not fail first on the full pool and run
// again from the start.
TEST(PoolAtSaturation, AQueuedRequestRunsItsHandlerOnce)
{
    vb::Config cfg;
    cfg.dataDir = vt::TestEnv::get().dataDir;
    vb::PgPool pool(vt::TestEnv::get().superuserConninfo, 1, 60000);
    vb::PgAsyncPool db(vt::TestEnv::get().superuserConninfo, 1, 60000);
    const vb::Share caller{"authenticated:t", "empresa-t"};
    std::atomic<int> queued{0}, onWorker{0};
    vb::Router router;
    router.Get(
        "/conta",
        [&](const vb::Request& req, vb::Response& res) {
            if (req.nonBlocking) {
                auto ticket = pool.reserve(caller);
                ++queued;
                throw vb::NeedsWorker{std::move(ticket)};
            }
            ++onWorker;
            auto conn = pool.acquire(caller);
            res.status = 200;
            res.set_content(std::string(conn->exec("select 'ok'").get(0, 0)), "text/plain");
        },
        {}, true);
    vb::HttpServer server(cfg, router, db);
    FreePort bound;
    const int port = bound.port();
    server.adopt(::dup(bound.listening.native_handle()), port);
    bound.listening.close();
    std::thread serving([&] { server.run(); });

    std::optional<vb::PgPool::Lease> taken(pool.acquire({"authenticated:o", "empresa-o"}));
    int status = 0;
    std::thread request([&] {
        const auto r = clientOf(port)->Get("/conta");
        status = r ? r->status : 0;
    });
    for (int i = 0; i < 400 && queued == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(queued.load(), 1);
    taken.reset();
    request.join();
    server.stop();
    serving.join();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(onWorker.load(), 1) << "the handler ran again once its connection was granted";
}

} // namespace

// A real REST route's single-object write at a full workers' pool: it takes its place in the pool's queue on the
// I/O thread and its handler runs again once, on a worker, with the connection granted. Sent to a worker without
// its place, the handler ran there first only to fail on the full pool and queue, then a third time.
TEST(PoolAtSaturation, AQueuedRestWriteRunsItsHandlerOnceMore)
{
    const auto& env = vt::TestEnv::get();
    vb::ServerContext ctx;
    ctx.cfg.dataDir = env.dataDir;
    ctx.cfg.poolSize = 1;
    // The schema listener's connection is the server's own: to the test database.
    if (const auto at = env.superuserConninfo.find("port="); at != std::string::npos)
        ctx.cfg.dbPort = std::stoi(env.superuserConninfo.substr(at + 5));
    ctx.jwtSecret = env.jwtSecret;
    ctx.pool = std::make_unique<vb::PgPool>(env.superuserConninfo, 1, 60000);
    ctx.adminPool = std::make_unique<vb::PgPool>(env.superuserConninfo, 2, 60000);
    ctx.asyncPool = std::make_unique<vb::PgAsyncPool>(env.superuserConninfo, 1, 60000);
    vb::Router rest;
    auto listener = vb::registerRestRoutes(rest, ctx);
    // The REST routes as they are, each run of their handler counted.
    std::atomic<int> runs{0};
    vb::Router counted;
    const auto route = [&rest](const vb::Request& req, vb::Request& own) {
        own = req;
        return rest.match(own);
    };
    for (const char* method : {"GET", "PATCH"})
        counted.add(
            method, "/rest/v1/(.*)",
            [&](const vb::Request& req, vb::Response& res) {
                vb::Request own;
                const auto* r = route(req, own);
                runs += req.method == "PATCH";
                r->handler(own, res);
            },
            [&](const vb::Request& req, vb::Response& res) {
                vb::Request own;
                return route(req, own)->gate(own, res);
            },
            true);
    vb::HttpServer server(ctx.cfg, counted, *ctx.asyncPool);
    FreePort bound;
    const int port = bound.port();
    server.adopt(::dup(bound.listening.native_handle()), port);
    bound.listening.close();
    std::thread serving([&] { server.run(); });

    const auto company = vt::createCompany();
    const std::string token = company.admin.signIn();
    const std::string cliente = vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) values ($1, 'U')"
                                                   " returning id::text as id",
                                                   {company.id})[0]["id"]
                                    .get<std::string>();
    // The server knows the caller's company: the write is judged on the I/O thread.
    const auto known = clientOf(port)->Get("/rest/v1/clientes?select=id", bearer(token));
    EXPECT_EQ(known ? known->status : 0, 200);

    std::optional<vb::PgPool::Lease> taken(ctx.pool->acquire({"authenticated:o", "empresa-o"}));
    int status = 0;
    std::thread request([&] {
        auto headers = bearer(token, true);
        headers.emplace("Prefer", "return=representation");
        const auto r = clientOf(port)->Patch(("/rest/v1/clientes?id=eq." + cliente).c_str(), headers,
                                             R"({"nome":"UMA VEZ"})", "application/json");
        status = r ? r->status : 0;
    });
    for (int i = 0; i < 400 && runs == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // What a worker would run meanwhile, it has run by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(runs.load(), 1) << "the write ran on a worker before its connection was granted";
    taken.reset();
    request.join();
    server.stop();
    serving.join();
    listener.reset();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(vt::sqlValue("select nome from public.clientes where id = $1", {cliente}), "UMA VEZ");
}

// Single-object writes go to a worker once their connection is granted: while the workers' pool is taken, twenty of
// them wait in its queue holding no worker thread, and a request that needs only a worker (auth's health) is
// answered at once. A write that waited for its connection on a worker thread would hold it: twenty of them held
// every worker.
TEST(PoolAtSaturation, QueuedRestWritesHoldNoWorker)
{
    std::signal(SIGPIPE, SIG_IGN);
    OwnServer server({{"VANTIRO_POOL_SIZE", "2"},
                      {"VANTIRO_POOL_PER_USER", "-1"},
                      {"VANTIRO_POOL_PER_COMPANY", "-1"},
                      {"VANTIRO_POOL_RESERVE", "-1"},
                      {"VANTIRO_POOL_WAIT_MS", "60000"}});
    ASSERT_TRUE(server.up()) << "the server never answered";
    const auto company = vt::createCompany();
    const std::string token = company.admin.signIn();
    std::vector<std::string> clientes;
    for (int i = 0; i < 22; ++i)
        clientes.push_back(vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) values ($1, 'Q')"
                                              " returning id::text as id",
                                              {company.id})[0]["id"]
                               .get<std::string>());
    ASSERT_EQ(clientOf(server.port())->Get("/rest/v1/clientes?select=id", bearer(token))->status, 200);

    // Two rows locked elsewhere: the writes to them hold both connections of the workers' pool, waiting.
    vb::PgConn lock(vt::TestEnv::get().superuserConninfo);
    lock.execScript("BEGIN");
    lock.exec("select 1 from public.clientes where id = any($1::uuid[]) for update",
              {"{" + clientes[0] + "," + clientes[1] + "}"});
    const auto write = [&](const std::string& id) {
        auto headers = bearer(token, true);
        headers.emplace("Prefer", "return=representation");
        const auto r = clientOf(server.port())
                           ->Patch(("/rest/v1/clientes?id=eq." + id).c_str(), headers, R"({"nome":"GRAVADO"})",
                                   "application/json");
        return r ? r->status : 0;
    };
    std::vector<std::thread> writes;
    std::vector<int> status(clientes.size());
    for (size_t i = 0; i < 2; ++i)
        writes.emplace_back([&, i] { status[i] = write(clientes[i]); });
    const auto waitingOnLocks = [] {
        return std::stoi(vt::sqlValue("select count(*)::text from pg_stat_activity where wait_event_type = 'Lock'"
                                      " and query ilike '%update%clientes%'"));
    };
    for (int i = 0; i < 200 && waitingOnLocks() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(waitingOnLocks(), 2) << "the writes to the locked rows never reached the database";
    for (size_t i = 2; i < clientes.size(); ++i)
        writes.emplace_back([&, i] { status[i] = write(clientes[i]); });
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const auto t = std::chrono::steady_clock::now();
    const auto health = clientOf(server.port(), 60)->Get("/auth/v1/health", bearer(token));
    const auto took = std::chrono::steady_clock::now() - t;
    EXPECT_EQ(health ? health->status : 0, 200);
    EXPECT_LT(took, std::chrono::seconds(5)) << "the queued writes held the worker threads";

    lock.execScript("COMMIT");
    for (auto& w : writes)
        w.join();
    EXPECT_EQ(status, std::vector<int>(clientes.size(), 200));
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.clientes where empresa_id = $1 and nome = 'GRAVADO'",
                           {company.id}),
              std::to_string(clientes.size()));
}
