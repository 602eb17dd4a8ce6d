#include "pg_async.h"
#include "test_env.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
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

} // namespace
