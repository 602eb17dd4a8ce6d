#pragma once

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vb {

// A PostgreSQL error with the fields PostgREST passes on to clients.
class PgError : public std::runtime_error
{
public:
    PgError(std::string sqlstate, std::string message, std::string detail = {}, std::string hint = {})
        : std::runtime_error(message), sqlstate(std::move(sqlstate)), message(std::move(message)),
          detail(std::move(detail)), hint(std::move(hint))
    {
    }
    std::string sqlstate;
    std::string message;
    std::string detail;
    std::string hint;
    // Raised while taking on the caller's role and claims: the token, not the request, is at fault.
    bool fromClaims = false;
};

class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(PGresult* r) : m_res(r, &PQclear) {}
    int rows() const { return m_res ? PQntuples(m_res.get()) : 0; }
    int cols() const { return m_res ? PQnfields(m_res.get()) : 0; }
    bool isNull(int row, int col) const { return PQgetisnull(m_res.get(), row, col); }
    std::string_view get(int row, int col) const
    {
        return {PQgetvalue(m_res.get(), row, col), static_cast<size_t>(PQgetlength(m_res.get(), row, col))};
    }
    std::optional<std::string> value(int row, int col) const
    {
        if (isNull(row, col))
            return std::nullopt;
        return std::string(get(row, col));
    }
    std::string name(int col) const { return PQfname(m_res.get(), col); }
    Oid type(int col) const { return PQftype(m_res.get(), col); }
    std::string cmdTuples() const { return PQcmdTuples(m_res.get()); }
    PGresult* raw() const { return m_res.get(); }

private:
    std::shared_ptr<PGresult> m_res;
};

using Param = std::optional<std::string>;
using Params = std::vector<Param>;

struct Statement
{
    std::string sql;
    Params params;
};

class PgConn
{
public:
    explicit PgConn(const std::string& conninfo);
    ~PgConn();
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;

    // Throws PgError on failure; values are always sent as bound text parameters.
    PgResult exec(const std::string& sql, const Params& params = {});
    // Several statements in one round trip, no parameters (migrations, BEGIN/COMMIT).
    void execScript(const std::string& sql);
    // Parameterised statements in one round trip (libpq pipeline mode), one result each; after reading every
    // result, throws the first error. Inside a transaction, statements after a failing one are skipped.
    // Each distinct text is prepared once per connection, so PostgreSQL can reuse its plan.
    std::vector<PgResult> pipeline(const std::vector<Statement>& statements);

    // The same in steps, for a caller that waits on the socket itself: sendPipeline() sends every statement and
    // the sync point; readPipeline() takes the results that are in (with wait, it blocks for each) and says
    // whether all are; endPipeline() leaves pipeline mode and throws the first failure.
    struct Pipeline
    {
        const std::vector<Statement>* statements = nullptr;
        std::vector<std::string> preparing; // names sent with a Parse in this pipeline
        std::vector<std::string> keys;      // their cache keys
        size_t sent = 0;
        bool synced = false;
        std::optional<PgError> failure;
        std::vector<PgResult> results;
        // Reading position: the command whose result comes next, whether it is its Parse, and whether that
        // result is in and the null that ends it is awaited.
        size_t index = 0;
        bool parse = false;
        bool ending = false;
        bool done = false;
    };
    Pipeline sendPipeline(const std::vector<Statement>& statements);
    bool readPipeline(Pipeline& p, bool wait);
    std::vector<PgResult> endPipeline(Pipeline& p);
    bool ok() const;
    bool inTransaction() const;
    PGconn* raw() const { return m_conn; }
    // Frees on the server the statements the cache let go; only between transactions (the pool does it).
    void deallocateEvicted();
    // For a pool taking the connection back: tidied, and whether it can serve again (not broken, not left
    // inside a transaction).
    bool reusable();

    // The per-connection statement cache keeps at most this many texts and bytes of text (least recently
    // used go first); longer texts always run unnamed.
    static constexpr size_t kMaxPrepared = 256;
    static constexpr size_t kMaxPreparedBytes = 4 * 1024 * 1024;
    static constexpr size_t kMaxPreparedText = 64 * 1024;
    size_t preparedCount() const { return m_prepared.size(); }
    // Whether a single message to or from the database reached this size: libpq grows its buffers to the
    // largest message (a REST answer is one value) and keeps them for the connection's life.
    static constexpr size_t kSwollenBytes = 1024 * 1024;
    bool swollen() const { return m_swollen; }
    size_t preparedBytes() const { return m_preparedBytes; }

private:
    struct Prepared
    {
        std::string name;
        std::list<const std::string*>::iterator use; // position in m_recent
    };
    const std::string* lookupPrepared(const std::string& sql);
    void rememberPrepared(const std::string& sql, const std::string& name);

    PGconn* m_conn = nullptr;
    // A plan is made with the privileges of the role it was planned as (an inlined SQL function's EXECUTE check
    // happens at planning), so a prepared statement serves that role only: the key is role, NUL, text.
    static void preparedKey(const std::string& role, const std::string& sql, std::string& key);
    // Kept between statements: building a statement's key and parameter list took an allocation each.
    std::string m_key;
    std::vector<const char*> m_values;
    std::string m_role; // the role the open transaction took on through the claims statement

    std::unordered_map<std::string, Prepared> m_prepared; // role and statement text -> prepared statement
    std::list<const std::string*> m_recent;               // keys of m_prepared, most recently used first
    size_t m_preparedBytes = 0;
    std::vector<std::string> m_evicted; // names still allocated on the server
    int m_nextPrepared = 0;
    bool m_swollen = false;
};

// Failures of the database itself (unreachable, shutting down, out of connections): clients get a 503.
bool isUnavailable(const std::string& sqlstate);

PgError pgErrorFrom(const PGresult* res, PGconn* conn);

// Whose shares of a pool a request counts against: its user's and its company's; an empty one bounds nothing.
struct Share
{
    Share() = default;
    Share(std::string user, std::string company = {}) : user(std::move(user)), company(std::move(company)) {}
    Share(const char* user) : user(user) {}
    std::string user;
    std::string company;
    // Set by ShareCount::bounded: the company, else the user; the reserve and the queue's order see it as one
    // caller. Empty for internal work and the service role, which the shares do not bound.
    std::string group;
};

// The connections each user, company and group hold, against the most each may (0: no bound), and the reserve:
// the last free connections go only to a group that holds none, and the last of those only to a group with
// nothing in flight (none held, none waiting). A busy company's connection that comes back goes to its next
// waiting request as to a company holding none, so however many busy companies there are they would take the
// whole reserve in turn; the last part stays for a company that asks once. With m_mutex of the pool that owns it.
class ShareCount
{
public:
    ShareCount(int perUser, int perCompany, int reserve = 0)
        : m_perUser(std::max(0, perUser)), m_perCompany(std::max(0, perCompany)), m_reserve(std::max(0, reserve)),
          m_kept(m_reserve > 0 ? std::max(1, m_reserve / 3) : 0)
    {
    }
    // The parts of a share this count bounds, and its group.
    Share bounded(Share share) const;
    // Whether the caller may take one of the free connections now; waiting: the caller is one of the requests
    // counted by wait(), which does not make its own group busy.
    bool may(const Share& share, int free, bool waiting = false) const;
    // The connections its group holds: among callers that may go, the one whose group holds fewest goes first.
    int held(const Share& share) const;
    void take(const Share& share);
    void give(const Share& share);
    // A request of the group starts, and stops, waiting for a connection.
    void wait(const Share& share);
    void unwait(const Share& share);

    struct Count
    {
        int held = 0;
        int waiting = 0; // a group's only
        int pins = 0;
    };
    // A share's counts, found once: a pool asks of a waiting caller at every connection freed, and a lookup of
    // each of its names each time is most of that work. Kept until unpinned.
    struct Pinned
    {
        Count* user = nullptr; // null: not bounded (or, unpinned, nothing counted yet)
        Count* company = nullptr;
        Count* group = nullptr;
        bool grouped = false;
    };
    Pinned pin(const Share& share);
    void unpin(const Share& share);
    // As may(), with held(): the connections its group holds if it may take one, else -1.
    int heldIfMay(const Pinned& counts, int free, bool waiting = false) const;
    // Whether the caller's group holds none and has no other request waiting: a company with nothing in flight
    // here. waiting: as for may().
    static bool alone(const Pinned& counts, bool waiting)
    {
        return counts.grouped &&
               (!counts.group || (counts.group->held == 0 && counts.group->waiting <= (waiting ? 1 : 0)));
    }
    // A share's counts, as they are now (null: none counted).
    Pinned find(const Share& share) const;
    // Whether the share's group holds a connection or waits for one.
    bool inFlight(const Share& share) const
    {
        const Pinned counts = find(share);
        return counts.group && (counts.group->held > 0 || counts.group->waiting > 0);
    }
    // The names counted: none once every caller has given back and stopped waiting.
    size_t entries() const { return m_users.size() + m_companies.size() + m_groups.size(); }

private:
    using Counts = std::unordered_map<std::string, Count>;
    static void forget(Counts& counts, Counts::iterator it);
    // By one, for each of its names.
    void raise(const Share& share, int Count::*field);
    void lessen(const Share& share, int Count::*field);

    int m_perUser;
    int m_perCompany;
    int m_reserve;
    int m_kept; // the last of the reserve, for groups with nothing in flight
    Counts m_users;
    Counts m_companies;
    Counts m_groups; // with the requests of each group waiting for a connection
};

class PgPool;
class PoolTicket;

// The request a worker thread serves: when its client leaves, the statement it is running is cancelled and no
// new one starts. Connections taken from a pool on that thread attach to it while leased.
class RequestCancel
{
public:
    ~RequestCancel();
    void clientGone(); // any thread
    bool gone();
    bool attach(PGconn* conn); // false when another connection is already attached
    void detach();

    // A request that found no connection it may take waits in the pool's queue with no thread: the pool leaves
    // the ticket here and fails the run, whose answer is dropped; the request runs again from the start once the
    // ticket is granted, and takes the connection it holds. Only before the run has held any: what ran with one
    // would run twice.
    bool mayQueue() const { return !m_leased && !m_queued; }
    void leased() { m_leased = true; }
    void queued(std::shared_ptr<PoolTicket> ticket) { m_queued = std::move(ticket); }
    std::shared_ptr<PoolTicket> queued() const { return m_queued; }
    void granted(std::shared_ptr<PoolTicket> ticket) { m_granted = std::move(ticket); }

    // The one of the calling thread, or nullptr.
    static RequestCancel*& current();

private:
    friend class PgPool;
    std::mutex m_mutex;
    PGcancel* m_cancel = nullptr;
    bool m_gone = false;
    bool m_leased = false; // this run has held a connection of a bounded pool
    std::shared_ptr<PoolTicket> m_queued;
    std::shared_ptr<PoolTicket> m_granted;
};

// Connections opened beyond a pool's size, a few at most, each for a request of a group with nothing in flight
// (ShareCount::alone, here and in the other pool) that waited past a short time with none free: however many
// companies hold the pool, on statements that may run until their time-out, one that asks once is served soon.
// Closed once given back.
struct PoolExtra
{
    int most = 0; // 0: none
    int afterMs = 400;
    bool soon(int waitMs) const { return most > 0 && afterMs < waitMs; }
};

// Whether a share's group has anything in flight in another pool; set once both pools are made, cleared before
// either goes.
class InFlightElsewhere
{
public:
    void set(std::function<bool(const Share&)> f)
    {
        std::lock_guard g(m_mutex);
        m_f = std::move(f);
    }
    // With no lock of the asking pool held: the other pool takes its own.
    bool operator()(const Share& share)
    {
        std::lock_guard g(m_mutex);
        return m_f && m_f(share);
    }

private:
    std::mutex m_mutex;
    std::function<bool(const Share&)> m_f;
};

class PgPool
{
public:
    // waitMs: how long acquire() waits for a free connection before it gives up (SQLSTATE 53300). perUser,
    // perCompany: the most connections one user's requests, and one company's, hold at once (0: no bound), so
    // that a burst leaves the rest to everyone else; reserve: the last free connections, kept for groups that
    // hold none (ShareCount); extra: the connections it may open beyond its size (PoolExtra).
    PgPool(std::string conninfo, int size, int waitMs = 10000, int perUser = 0, int perCompany = 0, int reserve = 0,
           PoolExtra extra = {});
    ~PgPool();

    class Lease
    {
    public:
        Lease(PgPool* pool, std::unique_ptr<PgConn> conn, Share caller = {});
        Lease(Lease&& other) noexcept
            : m_pool(other.m_pool), m_conn(std::move(other.m_conn)), m_caller(std::move(other.m_caller)),
              m_cancel(std::exchange(other.m_cancel, nullptr))
        {
        }
        ~Lease();
        PgConn& operator*() { return *m_conn; }
        PgConn* operator->() { return m_conn.get(); }

    private:
        PgPool* m_pool;
        std::unique_ptr<PgConn> m_conn;
        Share m_caller;
        RequestCancel* m_cancel = nullptr;
    };

    // caller: whose shares the connection counts against (empty: nobody's). A bounded caller whose request can
    // wait without its thread (RequestCancel::mayQueue) is queued at once rather than waited for here: the
    // ticket goes to its request and this throws 53300.
    Lease acquire(const Share& caller = {});
    // A connection for a request whose caller is known before its handler runs: the ticket is granted now if the
    // caller may take one, else queued (the request waits with no thread). The handler, run once with it as
    // RequestCancel::granted, takes that connection at its first acquire. Null for a caller the shares do not
    // bound.
    std::shared_ptr<PoolTicket> reserve(const Share& caller);
    // ShareCount::entries, for checks that nothing is left counted.
    size_t shareEntries();
    // Whether the caller's group holds or waits for a connection here, for the other pool's PoolExtra.
    bool inFlight(const Share& caller);
    InFlightElsewhere elsewhere;
    // Connections open now, those beyond its size included.
    int openCount();

private:
    friend class Lease;
    friend class PoolTicket;
    // Whether a request of the share may have a connection beyond the size now.
    bool extraLocked(const ShareCount::Pinned& counts, bool waiting) const
    {
        return m_extra.most > 0 && m_open < m_size + m_extra.most && freeLocked() <= 0 &&
               ShareCount::alone(counts, waiting);
    }
    // Grants extras to the queued tickets that waited past PoolExtra::afterMs; on a thread of its own, started
    // when the first ticket is queued.
    void watchQueue();
    void release(std::unique_ptr<PgConn> conn, const Share& caller);
    int freeLocked() const { return static_cast<int>(m_idle.size()) + m_size - m_open; }
    // Hands the free connections to the queued tickets that may take them; they are told once the lock is gone.
    void grantLocked(std::vector<std::shared_ptr<PoolTicket>>& granted);
    bool abandon(const PoolTicket* ticket);
    std::shared_ptr<PoolTicket> queueLocked(const Share& share);
    // Counts a connection against the share: an idle one, or null with the room to open one.
    std::unique_ptr<PgConn> takeLocked(const Share& share);

    std::string m_conninfo;
    int m_size;
    int m_waitMs;
    int m_open = 0;
    std::vector<std::unique_ptr<PgConn>> m_idle;
    ShareCount m_held;
    std::deque<std::shared_ptr<PoolTicket>> m_queue; // requests waiting with no thread, oldest first
    PoolExtra m_extra;
    std::thread m_watcher;
    std::condition_variable m_watchCv;
    bool m_watchIdle = false; // the watcher waits for a ticket to be queued
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// A request's place in a pool's queue. Once granted it holds a connection (or the room to open one) counted
// against its share, until its request runs again and takes it; one never taken goes back to the pool.
class PoolTicket
{
public:
    PoolTicket(PgPool* pool, Share share) : m_pool(pool), m_share(std::move(share)) {}
    ~PoolTicket();
    PoolTicket(const PoolTicket&) = delete;
    PoolTicket& operator=(const PoolTicket&) = delete;

    // Calls f once, when the ticket is granted (at once if it is already), on the thread that grants it.
    void whenGranted(std::function<void()> f);
    // Leaves the queue: false when the ticket was granted first.
    bool abandon() { return m_pool->abandon(this); }

private:
    friend class PgPool;
    void grant(std::unique_ptr<PgConn> conn); // with the pool's lock
    void notifyGranted();                     // after it

    PgPool* m_pool;
    Share m_share;
    ShareCount::Pinned m_counts; // its share's counts, pinned while it is queued
    // When the pool next looks whether it may have a connection beyond the size; max(): never.
    std::chrono::steady_clock::time_point m_extraAt = std::chrono::steady_clock::time_point::max();
    std::mutex m_mutex;
    bool m_granted = false;
    bool m_taken = false;
    std::unique_ptr<PgConn> m_conn; // null with a grant: a connection to be opened
    std::function<void()> m_onGrant;
};

// The identity a request runs as: the database role and the JWT claims visible to SQL.
struct Claims
{
    std::string role = "anon";
    std::string sub;
    std::string email;
    std::string json = R"({"role":"anon"})"; // full claim set as JSON text
    long long exp = 0;
    std::string company; // the signed-in user's company, when the server looked it up (ServerContext::companyOf)

    // Whose shares of the pools a request of these claims counts against: each user's own, and all anonymous
    // callers' one, and beside it the user's company; the service role's (edge functions, jobs) is not bounded.
    Share share() const
    {
        if (role == "service_role")
            return {};
        return {role + ":" + sub, company};
    }
};

inline const char* const kSetClaimsSql =
    "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)";

// A write's transaction may commit without waiting for the disk, so that its row locks go at once (others queue
// on them for the whole flush otherwise); its answer then waits for the statements after it: whether it wrote is
// noted before COMMIT, and if it did, a transaction of its own commits waiting for the disk, which flushes the
// log up to and past the write's commit. Nothing is answered before that. That transaction must write to the log:
// one that only took a transaction id commits without waiting, whatever synchronous_commit says.
inline const char* const kSetClaimsFlushAfterSql =
    "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
    "set_config('synchronous_commit', 'off', true)";
inline const char* const kNoteWroteSql =
    "select set_config('vantiro.escreveu', (pg_catalog.txid_current_if_assigned() is not null)::text, false)";
inline const char* const kFlushIfWroteSql =
    "select case when pg_catalog.current_setting('vantiro.escreveu') = 'true' then "
    "pg_catalog.pg_logical_emit_message(true, 'vantiro', '') end";

inline bool isSetClaims(const std::string& sql)
{
    return sql == kSetClaimsSql || sql == kSetClaimsFlushAfterSql;
}

// Where a transaction's commit reaches the disk: at COMMIT, holding its locks, or after it, before the answer.
enum class Flush {
    AtCommit,
    AfterCommit,
};

inline const char* claimsSql(Flush flush)
{
    return flush == Flush::AfterCommit ? kSetClaimsFlushAfterSql : kSetClaimsSql;
}

// COMMIT, and with Flush::AfterCommit the note before it and the flush after it.
inline void appendCommit(std::vector<Statement>& all, Flush flush)
{
    if (flush == Flush::AfterCommit)
        all.push_back({kNoteWroteSql, {}});
    all.push_back({"COMMIT", {}});
    if (flush == Flush::AfterCommit)
        all.push_back({kFlushIfWroteSql, {}});
}

// BEGIN and the caller's claims, the statement, then the commit.
inline std::vector<Statement> asCaller(const Claims& claims, Flush flush, Statement st)
{
    std::vector<Statement> all;
    all.reserve(6);
    all.push_back({"BEGIN", {}});
    all.push_back({claimsSql(flush), {claims.role, claims.json}});
    all.push_back(std::move(st));
    appendCommit(all, flush);
    return all;
}

// Runs fn(conn) in one transaction as the caller's role with request.jwt.claims set; rolls back when fn throws.
template <class F> auto runAs(PgPool& pool, const Claims& claims, F&& fn, Flush flush = Flush::AtCommit)
{
    auto conn = pool.acquire(claims.share());
    const auto commit = [&] {
        if (flush == Flush::AtCommit)
            return conn->execScript("COMMIT");
        std::vector<Statement> tail;
        appendCommit(tail, flush);
        conn->pipeline(tail);
    };
    try {
        conn->pipeline({{"BEGIN", {}}, {claimsSql(flush), {claims.role, claims.json}}});
        if constexpr (std::is_void_v<decltype(fn(*conn))>) {
            fn(*conn);
            commit();
        } else {
            auto result = fn(*conn);
            commit();
            return result;
        }
    } catch (...) {
        if (conn->ok() && conn->inTransaction())
            conn->execScript("ROLLBACK");
        throw;
    }
}

// One statement as the caller, like runAs, in a single round trip: BEGIN, the claims, the statement and COMMIT
// are pipelined.
inline PgResult runStatementAs(PgPool& pool, const Claims& claims, const std::string& sql, const Params& params,
                               Flush flush = Flush::AtCommit)
{
    auto conn = pool.acquire(claims.share());
    try {
        return conn->pipeline(asCaller(claims, flush, {sql, params})).at(2);
    } catch (...) {
        if (conn->ok() && conn->inTransaction())
            conn->execScript("ROLLBACK");
        throw;
    }
}

// Quotes an SQL identifier ("a""b").
std::string quoteIdent(std::string_view name);

} // namespace vb
