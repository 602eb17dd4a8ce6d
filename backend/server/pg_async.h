#pragma once

#include "pg.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vb {

// Connections driven from the I/O threads: a pipeline is sent, and its results are read as the socket becomes
// readable, so a request costs no hand-off to a worker thread and back. Each run completes on the executor that
// started it.
class PgAsyncPool
{
public:
    // waitMs: how long a run waits for a free connection before it fails (SQLSTATE 53300). perUser, perCompany:
    // the most connections one user's runs, and one company's, hold at once (0: no bound); their further runs
    // wait while others go ahead. reserve: the last free connections, kept for groups that hold none (ShareCount);
    // extra: the connections it may open beyond its size (PoolExtra).
    PgAsyncPool(std::string conninfo, int size, int waitMs, int perUser = 0, int perCompany = 0, int reserve = 0,
                PoolExtra extra = {});
    ~PgAsyncPool();

    // Opens every connection; before serving, so that no I/O thread waits for a connection being made.
    void open();

    // results: one per statement; failure: the first error, after which the results are not to be used.
    using Done = std::function<void(std::vector<PgResult>& results, std::optional<PgError>& failure)>;
    // cancel may be null; when its client is gone the run fails (57014) or its statement is cancelled. caller:
    // whose shares the run counts against (empty: nobody's).
    void run(boost::asio::any_io_executor ex, std::vector<Statement> statements, std::shared_ptr<RequestCancel> cancel,
             Done done, Share caller = {});

    // Forgets the runs still waiting for a connection, and the callers of the runs under way on another context
    // than their own; by a server that stops, once its I/O threads have ended and while the I/O contexts those
    // runs belong to (their timers, their callers) are still there.
    void dropWaiting();
    // Closes the idle connections whose buffers a large message grew (PgConn::swollen); new ones are made when
    // needed. For a server gone quiet.
    void dropSwollenIdle();
    // ShareCount::entries, for checks that nothing is left counted.
    size_t shareEntries();
    // Whether the caller's group holds or waits for a connection here, for the other pool's PoolExtra.
    bool inFlight(const Share& caller);
    InFlightElsewhere elsewhere;
    // Connections open now, those beyond its size included.
    int openCount();

    struct Job;
    struct Watch;
    // A connection and its socket's registration with the I/O context that last read it: kept between runs,
    // so a run on the same thread registers nothing.
    struct Conn
    {
        std::unique_ptr<PgConn> pg;
        std::shared_ptr<Watch> watch;
    };

private:
    void start(const std::shared_ptr<Job>& job, Conn conn);
    void send(const std::shared_ptr<Job>& job);
    void read(const std::shared_ptr<Job>& job);
    void wait(const std::shared_ptr<Job>& job);
    void finish(const std::shared_ptr<Job>& job);
    void release(Conn conn, const boost::asio::any_io_executor& here, const Share& caller);
    std::unique_ptr<PgConn> connect();
    int freeLocked() const { return static_cast<int>(m_idle.size()) + m_size - m_open; }
    // A run that waited PoolExtra::afterMs: a connection beyond the size if its group has nothing else in flight.
    void waitedLong(const std::shared_ptr<Job>& job);
    void waitOn(const std::shared_ptr<Job>& job);

    std::string m_conninfo;
    int m_size;
    int m_waitMs;
    int m_open = 0;
    PoolExtra m_extra;
    ShareCount m_held; // connections each user's and company's runs hold
    std::vector<Conn> m_idle;
    // The runs of one caller (user, company and group) waiting for a connection, oldest first: a release looks
    // at each caller once rather than at every run queued, hundreds of them at saturation.
    struct Caller
    {
        Share share;
        ShareCount::Pinned counts; // its shares' counts, pinned while it has runs waiting
        std::deque<std::shared_ptr<Job>> runs;
    };
    std::shared_ptr<Job> dequeueLocked(Caller& caller, size_t at);

    std::unordered_map<std::string, Caller> m_callers; // those with runs waiting
    std::vector<Caller*> m_queued;                     // the same, walked at each release
    std::vector<std::pair<Caller*, int>> m_eligible;   // in release: a caller that may go, and its group's connections
    uint64_t m_order = 0;                              // runs queued so far: their order across callers
    std::vector<std::weak_ptr<Job>> m_handed;          // runs sent from another context than their own
    std::mutex m_mutex;
};

} // namespace vb
