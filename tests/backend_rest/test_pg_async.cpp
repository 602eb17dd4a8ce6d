#include "company_factory.h"
#include "pg_async.h"
#include "test_env.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;

struct Answer
{
    bool done = false;
    std::vector<vb::PgResult> results;
    std::optional<vb::PgError> failure;

    std::string value() const { return failure || results.empty() ? "" : std::string(results.back().get(0, 0)); }
    std::string state() const { return failure ? failure->sqlstate : ""; }
};

// A pool of one connection: whatever a run leaves behind, the next one meets.
class PgAsync : public ::testing::Test
{
protected:
    PgAsync() : pool(vt::TestEnv::get().superuserConninfo, 1, 300) { pool.open(); }

    void start(std::vector<vb::Statement> statements, Answer& answer,
               std::shared_ptr<vb::RequestCancel> cancel = nullptr)
    {
        start(io, std::move(statements), answer, std::move(cancel));
    }

    void start(net::io_context& on, std::vector<vb::Statement> statements, Answer& answer,
               std::shared_ptr<vb::RequestCancel> cancel = nullptr)
    {
        auto done = [&answer](std::vector<vb::PgResult>& results, std::optional<vb::PgError>& failure) {
            answer.done = true;
            answer.results = std::move(results);
            answer.failure = std::move(failure);
        };
        pool.run(on.get_executor(), std::move(statements), std::move(cancel), done);
    }

    void startAs(vb::PgAsyncPool& on, const vb::Share& caller, std::vector<vb::Statement> statements, Answer& answer)
    {
        auto done = [&answer](std::vector<vb::PgResult>& results, std::optional<vb::PgError>& failure) {
            answer.done = true;
            answer.results = std::move(results);
            answer.failure = std::move(failure);
        };
        on.run(io.get_executor(), std::move(statements), nullptr, done, caller);
    }

    void runUntil(const Answer& answer) { runUntil(io, answer); }

    void runUntil(net::io_context& on, const Answer& answer)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!answer.done && std::chrono::steady_clock::now() < until) {
            on.restart();
            on.run_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(answer.done);
    }

    Answer backendPid()
    {
        Answer a;
        start({{"select pg_backend_pid()::text", {}}}, a);
        runUntil(a);
        return a;
    }

    net::io_context io;
    vb::PgAsyncPool pool;
};

TEST_F(PgAsync, PipelineAnswersEachStatementWithItsParameters)
{
    Answer a;
    start({{"BEGIN", {}}, {"select $1::int + 1", {"41"}}, {"select upper($1)", {"pipeline"}}, {"COMMIT", {}}}, a);
    runUntil(a);
    ASSERT_FALSE(a.failure) << a.failure->message;
    ASSERT_EQ(a.results.size(), 4u);
    EXPECT_EQ(a.results[1].get(0, 0), "42");
    EXPECT_EQ(a.results[2].get(0, 0), "PIPELINE");
}

// An answer far larger than one read: the rest, already in the socket, is read without waiting for more.
TEST_F(PgAsync, LargeAnswerIsReadWhole)
{
    for (const int size : {20000, 40000, 100000, 3000000}) {
        Answer a;
        start({{"BEGIN", {}}, {"select repeat('x', $1::int)", {std::to_string(size)}}, {"COMMIT", {}}}, a);
        runUntil(a);
        ASSERT_FALSE(a.failure) << a.failure->message;
        EXPECT_EQ(a.results[1].get(0, 0).size(), size_t(size));
    }
}

// A failure inside the transaction answers its error, and the connection is rolled back and kept: the next run
// gets the same server process, outside any transaction.
TEST_F(PgAsync, FailedTransactionIsRolledBackAndTheConnectionKept)
{
    const std::string before = backendPid().value();
    Answer failed;
    start({{"BEGIN", {}}, {"select 1/0", {}}, {"COMMIT", {}}}, failed);
    runUntil(failed);
    EXPECT_EQ(failed.state(), "22012");

    const Answer after = backendPid();
    ASSERT_FALSE(after.failure) << after.failure->message;
    EXPECT_EQ(after.value(), before);
}

// With the only connection busy, a second run waits its time and fails as "no connection free"; a third, started
// once the first is done, gets the connection.
TEST_F(PgAsync, WaitingForAConnectionEndsAfterTheSetTime)
{
    Answer slow, waiting;
    start({{"select pg_sleep(1)::text", {}}}, slow);
    start({{"select 1", {}}}, waiting);
    runUntil(waiting);
    EXPECT_EQ(waiting.state(), "53300");
    runUntil(slow);
    EXPECT_FALSE(slow.failure);
    Answer later;
    start({{"select 'ok'", {}}}, later);
    runUntil(later);
    EXPECT_EQ(later.value(), "ok");
}

// A client leaving cancels the running statement; one gone before its run starts never reaches the database.
TEST_F(PgAsync, ClientGoneCancelsTheStatement)
{
    auto cancel = std::make_shared<vb::RequestCancel>();
    Answer sleeping;
    start({{"BEGIN", {}}, {"select pg_sleep(30)::text", {}}, {"COMMIT", {}}}, sleeping, cancel);
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
    cancel->clientGone();
    runUntil(sleeping); // well before the 30 s
    EXPECT_EQ(sleeping.state(), "57014");

    Answer never;
    start({{"select 1", {}}}, never, cancel);
    runUntil(never);
    EXPECT_EQ(never.state(), "57014");
    EXPECT_EQ(backendPid().failure, std::nullopt);
}

// A connection stays registered with the I/O context that last read it and moves when a run starts on another;
// a context may go while the connection is still registered with it, and the pool goes on without it.
TEST_F(PgAsync, ConnectionMovesBetweenContextsThatComeAndGo)
{
    const std::string pid = backendPid().value();
    for (int round = 0; round < 3; ++round) {
        net::io_context other;
        for (net::io_context* on : {&other, &io, &other, &other}) {
            Answer a;
            start(*on, {{"select pg_backend_pid()::text", {}}}, a);
            runUntil(*on, a);
            EXPECT_EQ(a.value(), pid);
        }
    }
    EXPECT_EQ(backendPid().value(), pid);
}

// A run that waited for a connection is sent from the context that read the connection last, at once, and its
// answer still comes on its own context. Runs whose clients left while they waited are passed over.
TEST_F(PgAsync, WaitingRunIsSentWhereTheConnectionIsAndAnsweredOnItsOwnContext)
{
    vb::PgConn db(vt::TestEnv::get().superuserConninfo);
    const std::string seq =
        "pg_async_sent_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    db.execScript("create sequence " + seq);
    const auto sent = [&] { return std::string(db.exec("select is_called::text from " + seq).get(0, 0)); };
    net::io_context other;
    vb::PgAsyncPool one(vt::TestEnv::get().superuserConninfo, 1, 20000);
    one.open();
    Answer holding, mine, gone, last;
    bool onItsContext = false;
    const auto run = [&](net::io_context& on, std::string sql, Answer& answer,
                         std::shared_ptr<vb::RequestCancel> cancel = nullptr) {
        one.run(on.get_executor(), {{std::move(sql), {}}}, std::move(cancel),
                [&](std::vector<vb::PgResult>& results, std::optional<vb::PgError>& failure) {
                    if (&answer == &mine)
                        onItsContext = other.get_executor().running_in_this_thread();
                    answer.done = true;
                    answer.results = std::move(results);
                    answer.failure = std::move(failure);
                });
    };
    run(io, "select pg_sleep(0.2)::text", holding);
    run(other, "select nextval('" + seq + "')::text", mine);
    auto left = std::make_shared<vb::RequestCancel>();
    run(other, "select 'gone'", gone, left);
    run(other, "select 'last'", last);
    left->clientGone();
    // Only the first context runs: the waiting run's statement goes out from there.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sent() != "true" && std::chrono::steady_clock::now() < until) {
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(sent(), "true");
    EXPECT_FALSE(mine.done);
    while (!(mine.done && gone.done && last.done) && std::chrono::steady_clock::now() < until) {
        for (net::io_context* on : {&io, &other}) {
            on->restart();
            on->run_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(onItsContext);
    EXPECT_EQ(mine.value(), "1");
    EXPECT_EQ(gone.state(), "57014");
    EXPECT_EQ(last.value(), "last");
    db.execScript("drop sequence " + seq);
}

// One caller's runs hold at most its share of the connections: its next run waits for one of its own to end,
// while another caller's run takes the connection left free.
TEST_F(PgAsync, OneCallerHoldsNoMoreThanItsShare)
{
    vb::PgAsyncPool shared(vt::TestEnv::get().superuserConninfo, 2, 20000, 1);
    shared.open();
    const std::string key = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    vb::PgConn holder(vt::TestEnv::get().superuserConninfo);
    holder.exec("select pg_advisory_lock($1::bigint)", {key});

    Answer blocked, second, other;
    startAs(
        shared, "authenticated:a",
        {{"select pg_advisory_lock($1::bigint)::text", {key}}, {"select pg_advisory_unlock($1::bigint)::text", {key}}},
        blocked);
    startAs(shared, "authenticated:a", {{"select 'a2'", {}}}, second);
    startAs(shared, "authenticated:b", {{"select 'b'", {}}}, other);
    runUntil(other);
    EXPECT_EQ(other.value(), "b");
    // Without the share, the second run would have taken the free connection before the other caller's.
    EXPECT_FALSE(second.done);
    EXPECT_FALSE(blocked.done);

    holder.exec("select pg_advisory_unlock($1::bigint)", {key});
    runUntil(blocked);
    runUntil(second);
    EXPECT_EQ(blocked.failure, std::nullopt);
    EXPECT_EQ(second.value(), "a2");
}

// A connection freed goes to the waiting run whose company holds fewest, before an older one of a company that
// holds more: x's later run keeps waiting while y's goes, then runs in its turn.
TEST_F(PgAsync, FreedConnectionGoesToTheCompanyHoldingFewest)
{
    vb::PgAsyncPool shared(vt::TestEnv::get().superuserConninfo, 2, 20000);
    shared.open();
    const long long base = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
    const std::string first = std::to_string(base), second = std::to_string(base + 1);
    vb::PgConn holder(vt::TestEnv::get().superuserConninfo);
    holder.exec("select pg_advisory_lock($1::bigint), pg_advisory_lock($2::bigint)", {first, second});
    const auto waitOn = [](const std::string& key) {
        return std::vector<vb::Statement>{{"select pg_advisory_lock($1::bigint)::text", {key}},
                                          {"select pg_advisory_unlock($1::bigint)::text", {key}}};
    };

    Answer x1, x2, x3, y;
    startAs(shared, {"authenticated:x1", "empresa-x"}, waitOn(first), x1);
    startAs(shared, {"authenticated:x2", "empresa-x"}, waitOn(second), x2);
    startAs(shared, {"authenticated:x3", "empresa-x"}, waitOn(second), x3);
    startAs(shared, {"authenticated:y", "empresa-y"}, {{"select 'y'", {}}}, y);
    holder.exec("select pg_advisory_unlock($1::bigint)", {first});
    runUntil(x1);
    runUntil(y);
    EXPECT_EQ(y.value(), "y");
    EXPECT_FALSE(x3.done) << "the older run of the company holding more went first";

    holder.exec("select pg_advisory_unlock($1::bigint)", {second});
    runUntil(x2);
    runUntil(x3);
    EXPECT_EQ(x3.failure, std::nullopt);
}

// However many companies hold the pool, a company with nothing in flight that waited a while gets a connection
// beyond the size, closed once given back; a company already holding one, or busy in the other pool, waits.
TEST_F(PgAsync, ACompanyWithNothingInFlightIsServedBeyondTheSize)
{
    vb::PgAsyncPool shared(vt::TestEnv::get().superuserConninfo, 1, 20000, 0, 0, 0, {.most = 1, .afterMs = 100});
    shared.open();
    shared.elsewhere.set([](const vb::Share& s) { return s.group == "empresa:empresa-z"; });
    const std::string key = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    vb::PgConn holder(vt::TestEnv::get().superuserConninfo);
    holder.exec("select pg_advisory_lock($1::bigint)", {key});

    Answer x1, x2, z, y;
    startAs(
        shared, {"authenticated:x1", "empresa-x"},
        {{"select pg_advisory_lock($1::bigint)::text", {key}}, {"select pg_advisory_unlock($1::bigint)::text", {key}}},
        x1);
    startAs(shared, {"authenticated:x2", "empresa-x"}, {{"select 'x2'", {}}}, x2);
    startAs(shared, {"authenticated:z", "empresa-z"}, {{"select 'z'", {}}}, z);
    startAs(shared, {"authenticated:y", "empresa-y"}, {{"select 'y'", {}}}, y);
    runUntil(y);
    EXPECT_EQ(y.value(), "y");
    EXPECT_FALSE(x2.done) << "a company holding a connection took one beyond the size";
    EXPECT_FALSE(z.done) << "a company busy in the other pool took one beyond the size";
    EXPECT_EQ(shared.openCount(), 1) << "the connection beyond the size was kept";

    holder.exec("select pg_advisory_unlock($1::bigint)", {key});
    runUntil(x2);
    runUntil(z);
    EXPECT_EQ(z.value(), "z");
}

// Among callers holding as many, the one whose run waited longest goes first, whatever the order in which the
// pool keeps its callers: the runs wait on another context than the one that frees the connection.
TEST_F(PgAsync, FreedConnectionGoesToTheOldestRunAmongCallersHoldingAsMany)
{
    vb::PgAsyncPool shared(vt::TestEnv::get().superuserConninfo, 1, 20000);
    shared.open();
    const std::string key = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    vb::PgConn holder(vt::TestEnv::get().superuserConninfo);
    holder.exec("select pg_advisory_lock($1::bigint)", {key});

    Answer blocked;
    startAs(
        shared, "authenticated:h",
        {{"select pg_advisory_lock($1::bigint)::text", {key}}, {"select pg_advisory_unlock($1::bigint)::text", {key}}},
        blocked);
    net::io_context other;
    std::vector<std::string> answered;
    for (const std::string name : {"a", "b", "c"})
        shared.run(
            other.get_executor(), {{"select '" + name + "'", {}}}, nullptr,
            [&answered](std::vector<vb::PgResult>& results, std::optional<vb::PgError>& failure) {
                answered.push_back(failure ? failure->sqlstate : std::string(results.back().get(0, 0)));
            },
            "authenticated:" + name);
    holder.exec("select pg_advisory_unlock($1::bigint)", {key});
    runUntil(blocked);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answered.size() < 3 && std::chrono::steady_clock::now() < until) {
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
        other.restart();
        other.poll();
    }
    EXPECT_EQ(answered, (std::vector<std::string>{"a", "b", "c"}));
}

// Callers that waited and were served leave nothing counted behind: a caller's counts are pinned while its runs
// wait, and an entry kept for every caller that ever waited would grow without bound.
TEST_F(PgAsync, NoShareIsLeftCountedOnceTheWaitingRunsAreServed)
{
    vb::PgAsyncPool shared(vt::TestEnv::get().superuserConninfo, 1, 20000, 2, 4, 0);
    shared.open();
    const std::string key = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    vb::PgConn holder(vt::TestEnv::get().superuserConninfo);
    holder.exec("select pg_advisory_lock($1::bigint)", {key});
    Answer blocked, a1, a2, b;
    startAs(
        shared, {"authenticated:h", "empresa-h"},
        {{"select pg_advisory_lock($1::bigint)::text", {key}}, {"select pg_advisory_unlock($1::bigint)::text", {key}}},
        blocked);
    startAs(shared, {"authenticated:a", "empresa-a"}, {{"select 'a1'", {}}}, a1);
    startAs(shared, {"authenticated:a", "empresa-a"}, {{"select 'a2'", {}}}, a2);
    startAs(shared, {"authenticated:b", "empresa-b"}, {{"select 'b'", {}}}, b);
    EXPECT_GT(shared.shareEntries(), 0u);
    holder.exec("select pg_advisory_unlock($1::bigint)", {key});
    for (const Answer* answer : {&blocked, &a1, &a2, &b})
        runUntil(*answer);
    EXPECT_EQ(b.value(), "b");
    EXPECT_EQ(shared.shareEntries(), 0u);
}

// The same for the blocking pool: tickets granted, a ticket abandoned and a thread that waited.
TEST(PgPoolShares, NoShareIsLeftCountedOnceTheWaitingRequestsAreServed)
{
    vb::PgPool pool(vt::TestEnv::get().superuserConninfo, 1, 60000, 2, 4, 0);
    auto held = std::make_optional(pool.acquire({"authenticated:h", "empresa-h"}));
    const auto queue = [&](vb::RequestCancel& request, const vb::Share& caller) {
        vb::RequestCancel::current() = &request;
        EXPECT_THROW(pool.acquire(caller), vb::PgError);
        vb::RequestCancel::current() = nullptr;
        return request.queued();
    };
    vb::RequestCancel a, gone;
    const auto ticketA = queue(a, {"authenticated:a", "empresa-a"});
    const auto ticketGone = queue(gone, {"authenticated:g", "empresa-g"});
    ASSERT_TRUE(ticketA && ticketGone);
    EXPECT_TRUE(ticketGone->abandon());
    std::thread waiter([&] {
        EXPECT_EQ(pool.acquire({"authenticated:w", "empresa-w"})->exec("select 1").get(0, 0), "1");
    });
    held.reset();
    {
        vb::RequestCancel again;
        again.granted(ticketA);
        vb::RequestCancel::current() = &again;
        auto lease = pool.acquire({"authenticated:a", "empresa-a"});
        vb::RequestCancel::current() = nullptr;
        EXPECT_EQ(lease->exec("select 1").get(0, 0), "1");
    }
    waiter.join();
    EXPECT_EQ(pool.shareEntries(), 0u);
}

// The reserve's connections go to companies holding none, and its last one only to a company with nothing in
// flight: a busy company whose one connection came back, with more of its requests waiting, leaves it.
TEST(ShareCountReserve, TheLastConnectionIsKeptForACompanyWithNothingInFlight)
{
    const vb::Share x{"authenticated:x", "empresa-x"};
    struct Case
    {
        const char* what;
        int free;
        int held;    // connections x holds
        int waiting; // requests of x waiting, this one among them when it asks as a waiting request
        bool asWaiting;
        bool may;
    };
    const Case cases[] = {
        {"above the reserve, holding some", 4, 2, 3, true, true},
        {"in the reserve, holding one", 3, 1, 0, false, false},
        {"in the reserve, holding none, others waiting", 2, 0, 3, true, true},
        {"the last one, nothing in flight", 1, 0, 0, false, true},
        {"the last one, its only waiting request", 1, 0, 1, true, true},
        {"the last one, other requests waiting", 1, 0, 2, true, false},
        {"the last one, a new request beside a waiting one", 1, 0, 1, false, false},
        {"none free", 0, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vb::ShareCount count(0, 0, 3); // a reserve of 3, its last one kept
        const vb::Share share = count.bounded(x);
        // Pinned before anything is counted, as a pool pins a caller's counts when its first request waits.
        const auto pinned = count.pin(share);
        for (int i = 0; i < c.held; ++i)
            count.take(share);
        for (int i = 0; i < c.waiting; ++i)
            count.wait(share);
        EXPECT_EQ(count.may(share, c.free, c.asWaiting), c.may);
        EXPECT_EQ(count.heldIfMay(pinned, c.free, c.asWaiting), c.may ? c.held : -1);
    }
}

// A caller's pinned counts stay its own while its connections come and go, down to none and up again, and each
// bound reads them: its user's and its company's share.
TEST(ShareCountPinned, PinnedCountsFollowEveryTakeAndGive)
{
    vb::ShareCount count(2, 3, 0);
    const vb::Share a = count.bounded({"authenticated:a", "empresa-x"});
    const vb::Share b = count.bounded({"authenticated:b", "empresa-x"});
    const auto pinned = count.pin(a);
    const auto other = count.pin(b);
    EXPECT_EQ(count.heldIfMay(pinned, 5), 0);
    count.take(a);
    count.give(a); // back to none: the pinned counts must outlive it
    count.take(a);
    EXPECT_EQ(count.heldIfMay(pinned, 5), 1);
    count.take(a);
    EXPECT_EQ(count.heldIfMay(pinned, 5), -1) << "a at its user's share";
    EXPECT_EQ(count.heldIfMay(other, 5), 2) << "b's company holds a's two";
    count.take(b);
    EXPECT_EQ(count.heldIfMay(other, 5), -1) << "the company at its share";
    count.give(a);
    EXPECT_EQ(count.heldIfMay(other, 5), 2);
    count.unpin(a);
    count.give(a);
    count.give(b);
    EXPECT_EQ(count.held(b), 0);
    EXPECT_EQ(count.heldIfMay(other, 5), 0);
    count.unpin(b);
}

// The same for the blocking pool: a caller at its share waits, the others do not.
TEST(PgPoolShares, OneCallerHoldsNoMoreThanItsShare)
{
    vb::PgPool pool(vt::TestEnv::get().superuserConninfo, 3, 200, 2);
    auto a1 = pool.acquire("authenticated:a");
    auto a2 = pool.acquire("authenticated:a");
    EXPECT_THROW(pool.acquire("authenticated:a"), vb::PgError);
    {
        auto b = pool.acquire("authenticated:b");
    }
    {
        auto unbounded = pool.acquire();
    }
    {
        auto a2Back = std::move(a2);
    }
    auto a3 = pool.acquire("authenticated:a");
    EXPECT_EQ(a3->exec("select 1").get(0, 0), "1");
}

// The last free connections go only to a company that holds none: two busy companies together leave them to a third.
TEST(PgPoolShares, BusyCompaniesLeaveTheReserveToAnIdleOne)
{
    vb::PgPool pool(vt::TestEnv::get().superuserConninfo, 4, 200, 0, 0, 2);
    auto x1 = pool.acquire({"authenticated:x1", "empresa-x"});
    auto y1 = pool.acquire({"authenticated:y1", "empresa-y"});
    // Two free, both the reserve: a company holding one waits, whoever of its users asks.
    EXPECT_THROW(pool.acquire({"authenticated:x2", "empresa-x"}), vb::PgError);
    EXPECT_THROW(pool.acquire({"authenticated:y2", "empresa-y"}), vb::PgError);
    auto z = pool.acquire({"authenticated:z", "empresa-z"});
    auto w = pool.acquire({"authenticated:w", "empresa-w"});
    EXPECT_EQ(w->exec("select 1").get(0, 0), "1");
}

// A request that waits for a connection with no thread: its ticket, and whether it was granted.
struct QueuedRun
{
    vb::RequestCancel request;
    std::atomic<bool> granted{false};
    std::shared_ptr<vb::PoolTicket> queue(vb::PgPool& on, const vb::Share& caller)
    {
        vb::RequestCancel::current() = &request;
        EXPECT_THROW(on.acquire(caller), vb::PgError);
        vb::RequestCancel::current() = nullptr;
        auto ticket = request.queued();
        if (ticket)
            ticket->whenGranted([this] { granted = true; });
        return ticket;
    }
};

// A request that finds no connection leaves a ticket in the queue at once, with no thread waiting; a connection
// freed goes to the ticket whose company holds fewest, before older ones, and its request, run again, takes it.
TEST(PgPoolShares, RequestsWaitInTheQueueWithNoThreadAndTheIdlestCompanyGoesFirst)
{
    vb::PgPool pool(vt::TestEnv::get().superuserConninfo, 2, 60000);
    auto x1 = std::make_optional(pool.acquire({"authenticated:x1", "empresa-x"}));
    auto x2 = std::make_optional(pool.acquire({"authenticated:x2", "empresa-x"}));
    QueuedRun x3, y;
    const auto ticketX = x3.queue(pool, {"authenticated:x3", "empresa-x"});
    const auto ticketY = y.queue(pool, {"authenticated:y", "empresa-y"});
    ASSERT_TRUE(ticketX && ticketY);
    EXPECT_FALSE(x3.granted || y.granted);
    x1.reset();
    EXPECT_TRUE(y.granted);
    EXPECT_FALSE(x3.granted);

    vb::RequestCancel again;
    again.granted(ticketY);
    vb::RequestCancel::current() = &again;
    {
        auto lease = pool.acquire({"authenticated:y", "empresa-y"});
        vb::RequestCancel::current() = nullptr;
        EXPECT_EQ(lease->exec("select 1").get(0, 0), "1");
    }
    EXPECT_TRUE(x3.granted);
}

// However many companies hold the pool, a company with nothing in flight that waited a while gets a connection
// beyond the size, closed once given back; one busy in the other pool does not, whether it waits on a thread or
// in the queue.
TEST(PgPoolExtra, ACompanyWithNothingInFlightIsServedBeyondTheSize)
{
    vb::PgPool pool(vt::TestEnv::get().superuserConninfo, 1, 20000, 0, 0, 0, {.most = 1, .afterMs = 100});
    pool.elsewhere.set([](const vb::Share& s) { return s.group == "empresa:empresa-z"; });
    auto x = std::make_optional(pool.acquire({"authenticated:x", "empresa-x"}));
    std::string y;
    std::thread([&] { y = pool.acquire({"authenticated:y", "empresa-y"})->exec("select 'y'").get(0, 0); }).join();
    EXPECT_EQ(y, "y");
    EXPECT_EQ(pool.openCount(), 1) << "the connection beyond the size was kept";

    QueuedRun x2, z, w;
    const auto ticketX = x2.queue(pool, {"authenticated:x2", "empresa-x"});
    const auto ticketZ = z.queue(pool, {"authenticated:z", "empresa-z"});
    const auto ticketW = w.queue(pool, {"authenticated:w", "empresa-w"});
    for (int i = 0; i < 200 && !w.granted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(w.granted);
    EXPECT_FALSE(x2.granted) << "a company holding a connection took one beyond the size";
    EXPECT_FALSE(z.granted) << "a company busy in the other pool took the connection beyond the size";
    vb::RequestCancel again;
    again.granted(ticketW);
    vb::RequestCancel::current() = &again;
    {
        auto lease = pool.acquire({"authenticated:w", "empresa-w"});
        vb::RequestCancel::current() = nullptr;
        EXPECT_EQ(lease->exec("select 1").get(0, 0), "1");
    }
    EXPECT_EQ(pool.openCount(), 1);
    x.reset();
    EXPECT_TRUE(z.granted || x2.granted);
}

// A plan is made with the privileges of the role it is planned for: an inlinable SQL function's EXECUTE right is
// checked while planning. So a statement prepared for one role never serves another on the same connection:
// every function granted to authenticated but not to anon, called as anon right after the same call as
// authenticated, is refused.
TEST(PreparedStatements, NeverServeAnotherRole)
{
    const auto functions = vt::sqlAsSuperuser(
        "select 'public.' || quote_ident(p.proname) as nome,"
        "       coalesce(string_agg('null::' || format_type(t.tipo, null), ', ' order by t.n), '') as argumentos"
        " from pg_proc p left join lateral unnest(p.proargtypes::oid[]) with ordinality as t(tipo, n) on true"
        " where p.pronamespace = 'public'::regnamespace and p.prokind = 'f'"
        "   and p.prorettype not in ('trigger'::regtype, 'event_trigger'::regtype)"
        "   and has_function_privilege('authenticated', p.oid, 'execute')"
        "   and not has_function_privilege('anon', p.oid, 'execute')"
        "   and not exists (select 1 from unnest(p.proargtypes::oid[]) a join pg_type y on y.oid = a"
        "                   where y.typtype = 'p')"
        " group by p.oid");
    ASSERT_GT(functions.size(), 20u);
    bool sawInlinable = false;
    vb::PgConn conn(vt::TestEnv::get().superuserConninfo);
    for (const auto& f : functions) {
        const std::string nome = f["nome"];
        sawInlinable = sawInlinable || nome == "public.fuso_horario_local";
        const std::string call = "select " + nome + "(" + std::string(f["argumentos"]) + ")";
        const auto as = [&](const std::string& role) -> std::optional<vb::PgError> {
            try {
                conn.pipeline({{"BEGIN", {}},
                               {vb::kSetClaimsSql, {role, R"({"role":")" + role + R"("})"}},
                               {call, {}},
                               {"ROLLBACK", {}}});
                return std::nullopt;
            } catch (const vb::PgError& e) {
                if (conn.inTransaction())
                    conn.execScript("ROLLBACK");
                return e;
            }
        };
        (void)as("authenticated"); // refused or not for its arguments, its plan is cached
        const auto anon = as("anon");
        ASSERT_TRUE(anon.has_value()) << nome << " ran as anon";
        if (anon->sqlstate == "42883")
            continue; // a test's own function, dropped meanwhile
        EXPECT_EQ(anon->sqlstate, "42501") << nome << ": " << anon->message;
    }
    EXPECT_TRUE(sawInlinable);
}

} // namespace
