#include "pg_async.h"

#include "log.h"

#include <algorithm>
#include <limits>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>

namespace vb {

namespace net = boost::asio;

constexpr auto kSameThreadGrace = std::chrono::milliseconds(20);

// A socket registered with one I/O context. The registration goes (the descriptor is released, never closed: the
// socket is libpq's) with its connection, or when its context shuts down first: the pool may outlive the contexts
// it ran on, and a context may outlive the pool.
struct PgAsyncPool::Watch
{
    net::any_io_executor ex;
    std::mutex mutex;
    std::optional<net::posix::stream_descriptor> socket;

    void drop()
    {
        std::lock_guard g(mutex);
        if (socket) {
            socket->release();
            socket.reset();
        }
    }
    ~Watch() { drop(); }
};

struct PgAsyncPool::Job
{
    net::any_io_executor ex; // the caller's, where the answer goes
    // Where its statements are sent and read: the caller's, or the thread that handed it a connection.
    net::any_io_executor io;
    std::vector<Statement> statements;
    std::shared_ptr<RequestCancel> cancel;
    Done done;
    Share caller; // the parts the pool bounds
    Conn conn;
    PgConn::Pipeline pipeline;
    std::optional<net::steady_timer> deadline; // while waiting for a connection
    std::chrono::steady_clock::time_point queued;
    bool extraSoon = false; // its deadline is first PoolExtra::afterMs
    Caller* who = nullptr;  // while it waits
    uint64_t order = 0;     // its place among all the runs queued
    bool attached = false;
    bool inRun = false;    // still inside run(): an answer must wait for it to return
    bool rollback = false; // reading the ROLLBACK after a failure; the answer is kept below
    std::vector<PgResult> results;
    std::optional<PgError> failure;
};

namespace {

// The registrations made with one I/O context, dropped when it shuts down: before its reactor goes, since this
// service is created after the context's first descriptor.
class Watches final : public net::execution_context::service
{
public:
    using key_type = Watches;
    static inline net::execution_context::id id;

    explicit Watches(net::execution_context& context) : service(context) {}

    void add(const std::shared_ptr<PgAsyncPool::Watch>& watch)
    {
        std::lock_guard g(m_mutex);
        std::erase_if(m_watches, [](const std::weak_ptr<PgAsyncPool::Watch>& w) { return w.expired(); });
        m_watches.push_back(watch);
    }

private:
    void shutdown() override
    {
        std::vector<std::shared_ptr<PgAsyncPool::Watch>> live;
        {
            std::lock_guard g(m_mutex);
            for (const auto& w : m_watches)
                if (auto watch = w.lock())
                    live.push_back(std::move(watch));
            m_watches.clear();
        }
        for (const auto& watch : live)
            watch->drop();
    }

    std::mutex m_mutex;
    std::vector<std::weak_ptr<PgAsyncPool::Watch>> m_watches;
};

// The connection's socket registered with the run's I/O context; kept from the last run when that ran here.
net::posix::stream_descriptor& watchHere(PgAsyncPool::Conn& conn, const net::any_io_executor& ex)
{
    if (conn.watch && conn.watch->ex == ex && conn.watch->socket)
        return *conn.watch->socket;
    conn.watch.reset();
    auto watch = std::make_shared<PgAsyncPool::Watch>();
    watch->ex = ex;
    watch->socket.emplace(ex, PQsocket(conn.pg->raw()));
    net::use_service<Watches>(net::query(ex, net::execution::context)).add(watch);
    conn.watch = std::move(watch);
    return *conn.watch->socket;
}

// The registration goes before the socket is closed.
void dropConnection(PgAsyncPool::Conn& conn)
{
    conn.watch.reset();
    conn.pg.reset();
}

std::string callerKey(const Share& share)
{
    return share.user + '\n' + share.company + '\n' + share.group;
}

// On the caller's executor: the session's own I/O thread, wherever the connection was read. Never inside
// run() itself, so that the caller has finished starting the run when its answer comes.
void complete(const std::shared_ptr<PgAsyncPool::Job>& job, std::vector<PgResult> results,
              std::optional<PgError> failure)
{
    auto deliver = [job, results = std::move(results), failure = std::move(failure)]() mutable {
        PgAsyncPool::Done done = std::move(job->done);
        job->done = nullptr;
        if (done)
            done(results, failure);
    };
    if (job->inRun)
        net::post(job->ex, std::move(deliver));
    else
        net::dispatch(job->ex, std::move(deliver));
}

} // namespace

PgAsyncPool::PgAsyncPool(std::string conninfo, int size, int waitMs, int perUser, int perCompany, int reserve,
                         PoolExtra extra)
    : m_conninfo(std::move(conninfo)), m_size(std::max(1, size)), m_waitMs(waitMs), m_extra(extra),
      m_held(perUser, perCompany, reserve)
{
}

PgAsyncPool::~PgAsyncPool() = default;

std::unique_ptr<PgConn> PgAsyncPool::connect()
{
    return std::make_unique<PgConn>(m_conninfo);
}

void PgAsyncPool::open()
{
    std::vector<std::unique_ptr<PgConn>> made;
    for (int i = 0; i < m_size; ++i)
        made.push_back(connect());
    std::lock_guard g(m_mutex);
    for (auto& c : made)
        m_idle.push_back({std::move(c), nullptr});
    m_open = static_cast<int>(m_idle.size());
}

void PgAsyncPool::run(net::any_io_executor ex, std::vector<Statement> statements, std::shared_ptr<RequestCancel> cancel,
                      Done done, Share caller)
{
    auto job = std::make_shared<Job>();
    job->io = ex;
    job->ex = std::move(ex);
    job->statements = std::move(statements);
    job->cancel = std::move(cancel);
    job->done = std::move(done);
    job->caller = m_held.bounded(std::move(caller));
    job->inRun = true;
    struct Leaving
    {
        Job& job;
        ~Leaving() { job.inRun = false; }
    } leaving{*job};
    if (job->cancel && job->cancel->gone())
        return complete(job, {}, PgError("57014", "canceling statement due to user request"));
    std::unique_lock lock(m_mutex);
    // A caller at its share, or held back by the reserve, waits, even with connections free.
    const bool mayGo = m_held.may(job->caller, freeLocked());
    if (mayGo)
        m_held.take(job->caller);
    if (mayGo && !m_idle.empty()) {
        // One last read on this thread registers nothing new.
        auto pick = std::find_if(m_idle.rbegin(), m_idle.rend(),
                                 [&](const Conn& c) { return c.watch && c.watch->ex == job->ex; });
        if (pick == m_idle.rend())
            pick = m_idle.rbegin();
        Conn conn = std::move(*pick);
        m_idle.erase(std::next(pick).base());
        lock.unlock();
        return start(job, std::move(conn));
    }
    if (mayGo && m_open < m_size) {
        ++m_open;
        lock.unlock();
        return start(job, {});
    }
    job->queued = std::chrono::steady_clock::now();
    // The caller and its counts looked up once here, so that no release compares or hashes its names.
    const auto [at, added] = m_callers.try_emplace(callerKey(job->caller));
    if (added) {
        at->second.share = job->caller;
        at->second.counts = m_held.pin(job->caller);
        m_queued.push_back(&at->second);
    }
    job->extraSoon = m_extra.soon(m_waitMs) && ShareCount::alone(at->second.counts, false);
    job->deadline.emplace(job->ex, std::chrono::milliseconds(job->extraSoon ? m_extra.afterMs : m_waitMs));
    job->who = &at->second;
    job->order = m_order++;
    at->second.runs.push_back(job);
    m_held.wait(job->caller);
    // Armed before the lock goes: a release on another thread may take the run, and destroy this timer, as soon
    // as it can see it.
    waitOn(job);
    lock.unlock();
}

void PgAsyncPool::waitOn(const std::shared_ptr<Job>& job)
{
    job->deadline->async_wait([this, job](const boost::system::error_code& ec) {
        if (ec)
            return;
        if (job->extraSoon)
            return waitedLong(job);
        {
            std::lock_guard g(m_mutex);
            if (!job->who)
                return; // a connection came first
            auto& runs = job->who->runs;
            dequeueLocked(*job->who, static_cast<size_t>(std::find(runs.begin(), runs.end(), job) - runs.begin()));
        }
        complete(job, {}, PgError("53300", "No database connection is free; try again shortly"));
    });
}

void PgAsyncPool::waitedLong(const std::shared_ptr<Job>& job)
{
    {
        std::lock_guard g(m_mutex);
        if (!job->who)
            return;
    }
    // Asked with no lock held: the other pool takes its own.
    const bool busy = elsewhere(job->caller);
    std::unique_lock lock(m_mutex);
    if (!job->who)
        return;
    const auto& counts = job->who->counts;
    const bool alone = !busy && ShareCount::alone(counts, true);
    if (alone && m_open < m_size + m_extra.most && freeLocked() <= 0) {
        auto& runs = job->who->runs;
        dequeueLocked(*job->who, static_cast<size_t>(std::find(runs.begin(), runs.end(), job) - runs.begin()));
        m_held.take(job->caller);
        ++m_open;
        lock.unlock();
        job->deadline.reset();
        return start(job, {});
    }
    // None to spare now, while it is still alone: looked at again a while later; else it waits its whole wait.
    const auto end = job->queued + std::chrono::milliseconds(m_waitMs);
    const auto again = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_extra.afterMs);
    job->extraSoon = alone && again < end;
    job->deadline->expires_at(job->extraSoon ? again : end);
    waitOn(job);
}

bool PgAsyncPool::inFlight(const Share& caller)
{
    // Bounded by the other pool already, perhaps with the company cleared: its group stands.
    const Share share = caller.group.empty() ? m_held.bounded(caller) : caller;
    std::lock_guard g(m_mutex);
    return m_held.inFlight(share);
}

int PgAsyncPool::openCount()
{
    std::lock_guard g(m_mutex);
    return m_open;
}

std::shared_ptr<PgAsyncPool::Job> PgAsyncPool::dequeueLocked(Caller& caller, size_t at)
{
    auto job = std::move(caller.runs[at]);
    caller.runs.erase(caller.runs.begin() + static_cast<std::ptrdiff_t>(at));
    job->who = nullptr;
    m_held.unwait(job->caller);
    if (caller.runs.empty()) {
        std::erase(m_queued, &caller);
        m_held.unpin(caller.share);
        m_callers.erase(callerKey(job->caller));
    }
    return job;
}

void PgAsyncPool::dropWaiting()
{
    std::vector<std::shared_ptr<Job>> waiting;
    std::vector<Done> answers;
    {
        std::lock_guard g(m_mutex);
        for (Caller* caller : m_queued) {
            for (auto& job : caller->runs) {
                m_held.unwait(job->caller);
                job->who = nullptr;
                waiting.push_back(std::move(job));
            }
            m_held.unpin(caller->share);
        }
        m_queued.clear();
        m_callers.clear();
        for (const auto& handed : m_handed)
            if (const auto job = handed.lock())
                answers.push_back(std::move(job->done));
        m_handed.clear();
    }
}

size_t PgAsyncPool::shareEntries()
{
    std::lock_guard g(m_mutex);
    return m_held.entries();
}

void PgAsyncPool::dropSwollenIdle()
{
    std::vector<Conn> swollen;
    {
        std::lock_guard g(m_mutex);
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            if (it->pg && it->pg->swollen()) {
                swollen.push_back(std::move(*it));
                it = m_idle.erase(it);
                --m_open;
            } else {
                ++it;
            }
        }
    }
    for (auto& conn : swollen)
        dropConnection(conn);
}

void PgAsyncPool::start(const std::shared_ptr<Job>& job, Conn conn)
{
    if (!conn.pg) {
        // Only after a connection was lost: made here, on the I/O thread, once.
        try {
            conn.pg = connect();
        } catch (const PgError& e) {
            // Given back through release, which also lets the next run waiting try.
            release({}, job->io, job->caller);
            return complete(job, {}, e);
        }
    }
    job->conn = std::move(conn);
    if (job->cancel && job->cancel->gone()) {
        release(std::move(job->conn), job->io, job->caller);
        return complete(job, {}, PgError("57014", "canceling statement due to user request"));
    }
    if (job->cancel)
        job->attached = job->cancel->attach(job->conn.pg->raw());
    send(job);
}

void PgAsyncPool::send(const std::shared_ptr<Job>& job)
{
    // Sending blocks like any libpq send (it rarely has to wait); reading waits on the socket.
    job->pipeline = job->conn.pg->sendPipeline(job->statements);
    if (!job->pipeline.synced)
        return finish(job);
    // The answer cannot be in yet: wait for it rather than try a read that would find nothing. (Asio re-arms
    // the descriptor for every wait, so an answer already there is seen at once.)
    wait(job);
}

void PgAsyncPool::read(const std::shared_ptr<Job>& job)
{
    PGconn* raw = job->conn.pg->raw();
    if (!PQconsumeInput(raw)) {
        job->pipeline.failure = job->pipeline.failure.value_or(PgError("08000", PQerrorMessage(raw)));
        job->pipeline.synced = false;
        job->pipeline.done = true;
    }
    if (job->conn.pg->readPipeline(job->pipeline, false))
        return finish(job);
    wait(job);
}

void PgAsyncPool::wait(const std::shared_ptr<Job>& job)
{
    watchHere(job->conn, job->io)
        .async_wait(net::posix::descriptor_base::wait_read, [this, job](const boost::system::error_code& ec) {
            if (ec) {
                job->pipeline.failure = PgError("08000", "database connection lost");
                job->pipeline.synced = false;
                return finish(job);
            }
            read(job);
        });
}

void PgAsyncPool::finish(const std::shared_ptr<Job>& job)
{
    if (job->attached)
        job->cancel->detach();
    if (job->rollback) {
        // The answer was kept while the failed transaction was rolled back.
        job->rollback = false;
        if (!job->pipeline.done || job->pipeline.failure)
            dropConnection(job->conn);
        else
            job->conn.pg->endPipeline(job->pipeline);
        release(std::move(job->conn), job->io, job->caller);
        return complete(job, std::move(job->results), std::move(job->failure));
    }
    std::vector<PgResult> results;
    std::optional<PgError> failure;
    if (!job->pipeline.done) {
        // Read off mid-pipeline: the connection's state is unknown, so it is not reused.
        dropConnection(job->conn);
        failure = job->pipeline.failure.value_or(PgError("08000", "database connection lost"));
    } else {
        try {
            results = job->conn.pg->endPipeline(job->pipeline);
        } catch (const PgError& e) {
            failure = e;
        }
        if (failure && job->conn.pg->ok() && job->conn.pg->inTransaction()) {
            // A statement failed inside the transaction: it is rolled back, as the blocking pool does, so the
            // connection stays usable; the answer waits for that.
            job->rollback = true;
            job->results = std::move(results);
            job->failure = std::move(failure);
            job->statements = {{"ROLLBACK", {}}};
            return send(job);
        }
    }
    release(std::move(job->conn), job->io, job->caller);
    complete(job, std::move(results), std::move(failure));
}

void PgAsyncPool::release(Conn conn, const net::any_io_executor& here, const Share& caller)
{
    if (conn.pg && !conn.pg->reusable())
        dropConnection(conn);
    Share freed = caller;
    Conn surplus; // a connection beyond the size, closed (once the lock is gone) whichever comes back first
    while (true) {
        std::shared_ptr<Job> next;
        {
            std::lock_guard g(m_mutex);
            if (conn.pg && m_open > m_size)
                surplus = std::move(conn);
            if (!conn.pg)
                --m_open;
            m_held.give(freed);
            freed = {};
            if (conn.pg || m_open < m_size) {
                // Of the runs that may go (not at their share nor held back by the reserve), those whose group
                // holds fewest connections; among them the oldest waiting on this thread goes first, so that its
                // answer is made here with no other thread woken, unless the oldest of all has waited a while
                // longer.
                const int free = freeLocked() + (conn.pg ? 1 : 0);
                // Each caller's shares are looked up once; its oldest run stands for it.
                int fewest = std::numeric_limits<int>::max();
                Caller* pick = nullptr;
                m_eligible.clear();
                for (Caller* caller : m_queued) {
                    const int held = m_held.heldIfMay(caller->counts, free, true);
                    if (held < 0)
                        continue;
                    m_eligible.emplace_back(caller, held);
                    if (held < fewest || (held == fewest && caller->runs.front()->order < pick->runs.front()->order)) {
                        fewest = held;
                        pick = caller;
                    }
                }
                Caller* same = nullptr;
                size_t sameAt = 0;
                if (pick) {
                    // Runs are queued in time order: past the grace none on this thread could go first.
                    const auto until = pick->runs.front()->queued + kSameThreadGrace;
                    for (const auto& [caller, held] : m_eligible) {
                        if (held != fewest)
                            continue;
                        for (size_t i = 0; i < caller->runs.size(); ++i) {
                            const Job& j = *caller->runs[i];
                            if (j.queued >= until || (same && j.order > same->runs[sameAt]->order))
                                break;
                            if (j.ex == here) {
                                same = caller;
                                sameAt = i;
                                break;
                            }
                        }
                    }
                }
                if (same || pick) {
                    next = same ? dequeueLocked(*same, sameAt) : dequeueLocked(*pick, 0);
                    m_held.take(next->caller);
                    if (!conn.pg)
                        ++m_open;
                }
            }
            if (!next && conn.pg)
                m_idle.push_back(std::move(conn));
        }
        if (!next)
            return;
        if (!conn.pg) {
            // A connection to be made: on the run's own thread.
            net::post(next->ex, [this, next]() mutable {
                next->deadline.reset();
                start(next, {});
            });
            return;
        }
        // Its timer goes here and now, while its context surely lives: the run may end on another.
        next->deadline.reset();
        if (next->cancel && next->cancel->gone()) {
            // Its client left while it waited: the connection goes to the next one, in this loop rather than
            // by recursion through every run so abandoned.
            freed = next->caller;
            complete(next, {}, PgError("57014", "canceling statement due to user request"));
            continue;
        }
        // Its statements go out now from this thread, which reads the connection already, and the database
        // works on them while this thread makes the answer it has just read; only the answer goes to the run's
        // own thread. Posted there, they would wait for that thread to wake and for all its ready work, the
        // database connection idle all that time.
        if (next->ex != here) {
            std::lock_guard g(m_mutex);
            std::erase_if(m_handed, [](const std::weak_ptr<Job>& j) { return j.expired(); });
            m_handed.push_back(next);
        }
        next->io = here;
        return start(next, std::move(conn));
    }
}

} // namespace vb
