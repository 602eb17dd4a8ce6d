/*
 * Wraps libpq connections, with pipelined statements and a cache of prepared ones per connection,
 * and shares them out through a pool. acquire() gives a Lease whose destructor hands the
 * connection to release(), which keeps or closes it and grants queued tickets. ShareCount keeps
 * the counts by user, company and group that decide who may take one. The pool's mutex guards its
 * queue, idle list and counts, and functions ending in Locked expect it held. Connecting, grant
 * callbacks and questions to the other pool happen outside it. RequestCancel lets another thread
 * cancel a request's running statement.
 */
#include "pg.h"

#include "log.h"

#include <algorithm>
#include <chrono>

namespace vb {

// Falls back from the server's message to the connection's and then to a fixed text; res may be
// null. Without an SQLSTATE, as when the connection is lost, the state becomes 08000, which
// isUnavailable() recognises.
PgError pgErrorFrom(const PGresult* res, PGconn* conn)
{
    auto field = [&](int code) -> std::string {
        const char* v = res ? PQresultErrorField(res, code) : nullptr;
        return v ? v : "";
    };
    std::string state = field(PG_DIAG_SQLSTATE);
    std::string message = field(PG_DIAG_MESSAGE_PRIMARY);
    if (message.empty())
        message = conn ? PQerrorMessage(conn) : "database error";
    if (state.empty())
        state = "08000";
    return PgError(state, message, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
}

PgConn::PgConn(const std::string& conninfo) : m_conn(PQconnectdb(conninfo.c_str()))
{
    // PQconnectdb can return an object even when it fails. It is freed here because the destructor
    // does not run for a constructor that throws.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        // Where the database lives stays in the log; the error reaches clients.
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        logWarning("database: cannot connect: " + msg);
        throw PgError("08001", "Could not connect to the database");
    }
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
}

PgConn::~PgConn()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PgConn::ok() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

// True for whatever is not idle: an open or failed transaction, a running command, and the unknown
// state of a broken connection.
bool PgConn::inTransaction() const
{
    return m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE;
}

PgResult PgConn::exec(const std::string& sql, const Params& params)
{
    std::vector<const char*> values;
    values.reserve(params.size());
    // An empty Param becomes a null pointer, which libpq sends as SQL NULL. The pointers borrow
    // from params, which outlives the blocking call.
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    PGresult* r =
        PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        // The error is built before PQclear because it reads its fields from the result.
        PgError err = pgErrorFrom(r, m_conn);
        PQclear(r);
        throw err;
    }
    return PgResult(r);
}

// PQexec takes several statements in one string, which PQexecParams refuses. Text with no
// statement in it is accepted too.
void PgConn::execScript(const std::string& sql)
{
    PGresult* r = PQexec(m_conn, sql.c_str());
    const auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
        PgError err = pgErrorFrom(r, m_conn);
        PQclear(r);
        throw err;
    }
    PQclear(r);
}

const std::string* PgConn::lookupPrepared(const std::string& sql)
{
    const auto it = m_prepared.find(sql);
    if (it == m_prepared.end())
        return nullptr;
    // Moves the entry to the front, so rememberPrepared drops the least recently used one from the
    // back. The pointer returned holds until that entry is dropped.
    m_recent.splice(m_recent.begin(), m_recent, it->second.use);
    return &it->second.name;
}

void PgConn::rememberPrepared(const std::string& sql, const std::string& name)
{
    const auto [it, added] = m_prepared.try_emplace(sql, Prepared{name, {}});
    // The first name stays in use; the second exists on the server as well and is listed for
    // DEALLOCATE.
    if (!added) { // the same text twice in one pipeline
        m_evicted.push_back(name);
        return;
    }
    // The list points at the map's own keys, so it relies on the map keeping them in place, and an
    // entry must leave both together.
    m_recent.push_front(&it->first);
    it->second.use = m_recent.begin();
    m_preparedBytes += sql.size();
    // Limits both the number of statements and the total of their text. The server still knows a
    // dropped statement, so its name is kept until deallocateEvicted() can send it.
    while (m_prepared.size() > kMaxPrepared || m_preparedBytes > kMaxPreparedBytes) {
        const std::string* oldest = m_recent.back();
        m_recent.pop_back();
        const auto victim = m_prepared.find(*oldest);
        m_preparedBytes -= victim->first.size();
        m_evicted.push_back(std::move(victim->second.name));
        m_prepared.erase(victim);
    }
}

// The role is part of the key, so the same SQL under two roles is prepared twice. The zero byte
// keeps role "a" with "bc" apart from role "ab" with "c".
void PgConn::preparedKey(const std::string& role, const std::string& sql, std::string& key)
{
    key.clear();
    key.reserve(role.size() + 1 + sql.size());
    key.append(role).push_back('\0');
    key.append(sql);
}

void PgConn::deallocateEvicted()
{
    // A failed transaction would refuse DEALLOCATE, so the names stay listed until the connection
    // is idle.
    if (m_evicted.empty() || !ok() || inTransaction())
        return;
    std::string sql;
    for (const auto& name : m_evicted)
        sql += "DEALLOCATE " + name + ";";
    m_evicted.clear();
    execScript(sql);
}

// Covers connection failures (08), exhausted resources (53), which include the pool's own 53300,
// and a server that is shutting down or starting.
bool isUnavailable(const std::string& s)
{
    return s.rfind("08", 0) == 0 || s.rfind("53", 0) == 0 || s == "57P01" || s == "57P02" || s == "57P03";
}

std::vector<PgResult> PgConn::pipeline(const std::vector<Statement>& statements)
{
    Pipeline p = sendPipeline(statements);
    readPipeline(p, true);
    return endPipeline(p);
}

// Sends the statements without reading a result. The Pipeline keeps a pointer to them, so the
// vector must live until readPipeline is done.
PgConn::Pipeline PgConn::sendPipeline(const std::vector<Statement>& statements)
{
    Pipeline p;
    p.statements = &statements;
    if (!PQenterPipelineMode(m_conn))
        throw PgError("08000", PQerrorMessage(m_conn));
    p.preparing.resize(statements.size());
    p.keys.resize(statements.size());
    p.results.reserve(statements.size());
    // The role set by set_config(..., true) lasts until the transaction ends.
    if (!inTransaction())
        m_role.clear();
    for (size_t i = 0; i < statements.size(); ++i) {
        const auto& st = statements[i];
        // The key uses the role in force before this statement. A statement that sets the claims
        // changes m_role just after, for the ones behind it, so this order matters.
        preparedKey(m_role, st.sql, m_key);
        if (isSetClaims(st.sql) && !st.params.empty())
            m_role = st.params[0].value_or("");
        std::vector<const char*>& values = m_values;
        values.clear();
        for (const auto& param : st.params) {
            values.push_back(param ? param->c_str() : nullptr);
            if (param && param->size() >= kSwollenBytes)
                m_swollen = true;
        }
        const int n = static_cast<int>(values.size());
        int ok = 1;
        if (const std::string* known = lookupPrepared(m_key)) {
            ok = PQsendQueryPrepared(m_conn, known->c_str(), n, values.data(), nullptr, nullptr, 0);
        } else if (st.sql.size() <= kMaxPreparedText) {
            // Prepare and run go out together, without a round trip between them. The statement is
            // not in the cache until its result is read, so the same text later in this pipeline
            // gets a second name.
            p.preparing[i] = "vb_" + std::to_string(m_nextPrepared++);
            p.keys[i] = m_key;
            ok = PQsendPrepare(m_conn, p.preparing[i].c_str(), st.sql.c_str(), n, nullptr) &&
                 PQsendQueryPrepared(m_conn, p.preparing[i].c_str(), n, values.data(), nullptr, nullptr, 0);
        } else {
            ok = PQsendQueryParams(m_conn, st.sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0);
        }
        if (!ok)
            break;
        ++p.sent;
    }
    if (m_key.capacity() > kMaxPreparedText)
        std::string().swap(m_key); // a long text sent unprepared
    // Sent even when a statement could not be, so that what did go out still has an end mark to
    // read up to.
    p.synced = PQpipelineSync(m_conn) == 1;
    if (p.sent < statements.size() || !p.synced)
        p.failure = PgError("08000", PQerrorMessage(m_conn));
    // Tells the reader that the first result belongs to a prepare. The test on sent also keeps an
    // empty list from reading preparing[0].
    p.parse = p.sent > 0 && !p.preparing[0].empty();
    return p;
}

// Reads results in the order sent and keeps its place in p, so with wait false it can return false
// when input is lacking and be called again. A first statement newly prepared and a second one
// known are read as prepare 0, run 0, run 1, sync, with a null closing each command before the
// sync.
bool PgConn::readPipeline(Pipeline& p, bool wait)
{
    const auto isOk = [](PGresult* r) {
        const auto st = PQresultStatus(r);
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    };
    const auto noteFailure = [&](PGresult* r) {
        // Statements after a failed one come back as aborted, which says nothing new, so the first
        // real error is kept. fromClaims tells whether the statement setting the claims was the
        // one that failed.
        if (PQresultStatus(r) != PGRES_PIPELINE_ABORTED && !p.failure) {
            p.failure = pgErrorFrom(r, m_conn);
            p.failure->fromClaims = p.index < p.sent && isSetClaims((*p.statements)[p.index].sql);
        }
    };
    while (!p.done) {
        if (!wait && PQisBusy(m_conn))
            return false;
        PGresult* r = PQgetResult(m_conn);
        if (p.ending) {
            // A command's results end with a null; anything more before it is dropped.
            if (r) {
                PQclear(r);
                continue;
            }
            p.ending = false;
            // The null after a prepare leaves index alone, as the run of the same statement comes
            // next; the null after a run moves on.
            if (p.parse) {
                p.parse = false;
            } else if (++p.index < p.sent) {
                p.parse = !p.preparing[p.index].empty();
            }
            continue;
        }
        if (p.index >= p.sent) {
            // The sync point comes last; once it is read the connection can leave pipeline mode.
            if (!p.synced || !r) {
                p.done = true;
                break;
            }
            const auto st = PQresultStatus(r);
            if (st != PGRES_PIPELINE_SYNC && !isOk(r))
                noteFailure(r);
            PQclear(r);
            p.done = st == PGRES_PIPELINE_SYNC;
            continue;
        }
        if (!r) { // the connection gave nothing
            p.failure = p.failure.value_or(PgError("08000", PQerrorMessage(m_conn)));
            p.synced = false;
            p.done = true;
            break;
        }
        if (p.parse) {
            // Remembered once the server has confirmed it, so a failed or aborted prepare leaves
            // no name in the cache.
            if (isOk(r))
                rememberPrepared(p.keys[p.index], p.preparing[p.index]);
            else
                noteFailure(r);
            PQclear(r);
        } else if (isOk(r)) {
            // A few rows are looked at: a long list's rows are each a message of their own.
            for (int row = 0, rows = PQntuples(r); row < rows && row < 16 && !m_swollen; ++row) {
                size_t bytes = 0;
                for (int col = 0, cols = PQnfields(r); col < cols; ++col)
                    bytes += static_cast<size_t>(PQgetlength(r, row, col));
                m_swollen = bytes >= kSwollenBytes;
            }
            p.results.emplace_back(r);
        } else {
            noteFailure(r);
            PQclear(r);
            // An empty result holds the failed statement's place, so results keep the indexes of
            // statements.
            p.results.emplace_back();
        }
        p.ending = true;
    }
    return true;
}

// Pipeline mode is left before the error is thrown, so the connection can take ordinary commands
// again. The results are moved out, so this is called once.
std::vector<PgResult> PgConn::endPipeline(Pipeline& p)
{
    PQexitPipelineMode(m_conn);
    if (p.failure)
        throw *p.failure;
    return std::move(p.results);
}

Share ShareCount::bounded(Share share) const
{
    // Set before the fields are cleared, as it is built from them. Company "7" gives "empresa:7"
    // for all its users; without a company the user is the group, and with neither it stays empty.
    share.group = !share.company.empty() ? "empresa:" + share.company : share.user;
    if (m_perUser == 0)
        share.user.clear();
    if (m_perCompany == 0)
        share.company.clear();
    return share;
}

// Gives pointers into the maps, null where nothing is counted. The last field tells a group with
// no entry yet from a caller without a group.
ShareCount::Pinned ShareCount::find(const Share& share) const
{
    const auto at = [](const Counts& counts, const std::string& key) -> Count* {
        if (key.empty())
            return nullptr;
        const auto it = counts.find(key);
        return it == counts.end() ? nullptr : const_cast<Count*>(&it->second);
    };
    return {at(m_users, share.user), at(m_companies, share.company), at(m_groups, share.group), !share.group.empty()};
}

// An entry goes once nothing is held, waiting or pinned. Pins matter because queued tickets keep
// pointers to these counts.
void ShareCount::forget(Counts& counts, Counts::iterator it)
{
    if (it->second.held <= 0 && it->second.waiting <= 0 && it->second.pins <= 0)
        counts.erase(it);
}

bool ShareCount::may(const Share& share, int free, bool waiting) const
{
    return heldIfMay(find(share), free, waiting) >= 0;
}

// Answers -1 for no, else how many the group holds, which grantLocked ranks by. With a reserve of
// 3 and 2 free, a group holding one is refused and a group holding none may pass.
int ShareCount::heldIfMay(const Pinned& counts, int free, bool waiting) const
{
    if (free <= 0)
        return -1;
    const int held = counts.group ? counts.group->held : 0;
    const bool reserved = counts.grouped && free <= m_reserve;
    if ((reserved && held > 0) || (counts.user && counts.user->held >= m_perUser) ||
        (counts.company && counts.company->held >= m_perCompany))
        return -1;
    if (!reserved || free > m_kept)
        return held;
    // A caller already waiting is itself in the count, so 1 is allowed for it and 0 for a
    // newcomer: a group gets one of these last places for one waiter at a time.
    return (counts.group ? counts.group->waiting : 0) <= (waiting ? 1 : 0) ? held : -1;
}

void ShareCount::wait(const Share& share)
{
    if (!share.group.empty())
        ++m_groups[share.group].waiting;
}

void ShareCount::unwait(const Share& share)
{
    if (const auto it = m_groups.find(share.group); it != m_groups.end()) {
        --it->second.waiting;
        forget(m_groups, it);
    }
}

int ShareCount::held(const Share& share) const
{
    const Pinned counts = find(share);
    return counts.group ? counts.group->held : 0;
}

void ShareCount::take(const Share& share)
{
    raise(share, &Count::held);
}

// One walk serves both held and pins, chosen by the member pointer. lessen() must be given the
// same bounded share, or the counts drift apart.
void ShareCount::raise(const Share& share, int Count::*field)
{
    for (const auto& [counts, key] :
         {std::pair{&m_users, &share.user}, {&m_companies, &share.company}, {&m_groups, &share.group}})
        if (!key->empty())
            ++((*counts)[*key].*field);
}

void ShareCount::give(const Share& share)
{
    lessen(share, &Count::held);
}

void ShareCount::lessen(const Share& share, int Count::*field)
{
    for (const auto& [counts, key] :
         {std::pair{&m_users, &share.user}, {&m_companies, &share.company}, {&m_groups, &share.group}})
        if (!key->empty())
            if (const auto it = counts->find(*key); it != counts->end()) {
                --(it->second.*field);
                forget(*counts, it);
            }
}

ShareCount::Pinned ShareCount::pin(const Share& share)
{
    // Raising first creates the missing entries, so the pointers found next are set for every key
    // that is not empty. They hold until unpin().
    raise(share, &Count::pins);
    return find(share);
}

void ShareCount::unpin(const Share& share)
{
    lessen(share, &Count::pins);
}

PgPool::PgPool(std::string conninfo, int size, int waitMs, int perUser, int perCompany, int reserve, PoolExtra extra)
    : m_conninfo(std::move(conninfo)), m_size(size), m_waitMs(waitMs), m_held(perUser, perCompany, reserve),
      m_extra(extra)
{
}

PgPool::~PgPool()
{
    {
        std::lock_guard g(m_mutex);
        // Set under the mutex, so the watcher cannot miss it between testing the flag and starting
        // to wait.
        m_stopping = true;
    }
    m_watchCv.notify_all();
    if (m_watcher.joinable())
        m_watcher.join();
}

PgPool::Lease PgPool::acquire(const Share& caller)
{
    auto* request = RequestCancel::current();
    if (request && request->gone())
        throw PgError("57014", "canceling statement due to user request");
    // Its run is already given up for the ticket it left: no wait here either.
    if (request && request->queued())
        throw PgError("53300", "No database connection is free; try again shortly");
    Share share = m_held.bounded(caller);
    std::unique_lock lock(m_mutex);
    std::unique_ptr<PgConn> conn;
    bool opening = false;
    // The grant has already counted this connection, so the ticket's own share is used for giving
    // it back. m_taken keeps the ticket's destructor from releasing it a second time, and a null
    // m_conn means the place was granted but the connection must still be opened.
    if (const auto& granted = request ? request->m_granted : nullptr;
        granted && granted->m_pool == this && granted->m_granted && !granted->m_taken) {
        // Run again for the connection its ticket was granted, already counted against its share.
        PoolTicket& ticket = *granted;
        std::lock_guard g(ticket.m_mutex);
        ticket.m_taken = true;
        conn = std::move(ticket.m_conn);
        share = ticket.m_share;
        opening = !conn;
    } else {
        // A request that can be run again does not block its thread: it leaves a ticket and ends
        // with 53300.
        if (!m_held.may(share, freeLocked()) && request && !share.group.empty() && request->mayQueue()) {
            request->queued(queueLocked(share));
            throw PgError("53300", "No database connection is free; try again shortly");
        }
        if (!m_held.may(share, freeLocked())) {
            const auto since = std::chrono::steady_clock::now();
            const auto may = [&] { return m_held.may(share, freeLocked(), true); };
            // Asked before m_held.wait(), so this caller is not yet in the waiting count; the
            // predicate above passes true because by then it is.
            const bool alone = m_extra.soon(m_waitMs) && ShareCount::alone(m_held.find(share), false);
            m_held.wait(share);
            bool ready = false;
            // Both waits count from the same start, so the total stays m_waitMs: with 5000 and an
            // afterMs of 200, the second has about 4800 left.
            if (alone && !(ready = m_cv.wait_until(lock, since + std::chrono::milliseconds(m_extra.afterMs), may))) {
                // Looked at once: a group busy in the other pool is not idle here either.
                lock.unlock();
                // The other pool takes its own mutex to answer. Holding this one meanwhile could
                // deadlock if both pools asked each other at once.
                const bool busy = elsewhere(share);
                lock.lock();
                ready = m_cv.wait_until(lock, since + std::chrono::milliseconds(m_waitMs),
                                        [&] { return may() || (!busy && extraLocked(m_held.find(share), true)); });
            } else if (!ready) {
                ready = m_cv.wait_until(lock, since + std::chrono::milliseconds(m_waitMs), may);
            }
            m_held.unwait(share);
            if (!ready)
                throw PgError("53300", "No database connection is free; try again shortly");
        }
        conn = takeLocked(share);
        opening = !conn;
    }
    lock.unlock();
    if (opening) {
        try {
            conn = std::make_unique<PgConn>(m_conninfo);
        } catch (...) {
            // The place was counted before connecting, so it is given back here, which also lets a
            // waiter have it.
            release(nullptr, share);
            throw;
        }
    }
    return Lease(this, std::move(conn), share);
}

std::shared_ptr<PoolTicket> PgPool::queueLocked(const Share& share)
{
    auto ticket = std::make_shared<PoolTicket>(this, share);
    // Pinned first, so the ticket can hold direct pointers to its counts while it queues.
    ticket->m_counts = m_held.pin(share);
    if (m_extra.soon(m_waitMs) && ShareCount::alone(ticket->m_counts, false)) {
        ticket->m_extraAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_extra.afterMs);
        if (!m_watcher.joinable())
            m_watcher = std::thread([this] { watchQueue(); });
        else if (m_watchIdle)
            m_watchCv.notify_one();
        // A watcher already in a timed wait needs no signal: later tickets use the same afterMs
        // and come due no earlier than the one it waits for.
        m_watchIdle = false;
    }
    m_queue.push_back(ticket);
    m_held.wait(share);
    return ticket;
}

// Offers extra connections to tickets that have queued for afterMs, provided their group is idle
// in both pools. Sleeps until the next ticket comes due, or until notified when none is watched.
void PgPool::watchQueue()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The tickets due a look, and when the next one is.
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        std::vector<std::shared_ptr<PoolTicket>> due;
        for (const auto& ticket : m_queue) {
            if (ticket->m_extraAt <= now)
                due.push_back(ticket);
            else
                next = std::min(next, ticket->m_extraAt);
        }
        if (!due.empty()) {
            lock.unlock();
            std::vector<bool> busy;
            for (const auto& ticket : due)
                busy.push_back(elsewhere(ticket->m_share));
            lock.lock();
            std::vector<std::shared_ptr<PoolTicket>> granted;
            for (size_t i = 0; i < due.size(); ++i) {
                // The lock was free while the other pool was asked, so the ticket may have been
                // granted or abandoned and is searched for again. The copies in due kept it alive.
                const auto it = std::find(m_queue.begin(), m_queue.end(), due[i]);
                if (it == m_queue.end())
                    continue;
                PoolTicket& ticket = **it;
                if (busy[i] || !ShareCount::alone(ticket.m_counts, true)) {
                    // Takes the ticket off the watch, not off the queue: release() can still grant
                    // it in the ordinary way.
                    ticket.m_extraAt = Clock::time_point::max();
                } else if (!extraLocked(ticket.m_counts, true)) {
                    // None to spare now: looked at again a while later.
                    ticket.m_extraAt = Clock::now() + std::chrono::milliseconds(m_extra.afterMs);
                    next = std::min(next, ticket.m_extraAt);
                } else {
                    auto taken = std::move(*it);
                    m_queue.erase(it);
                    m_held.unwait(taken->m_share);
                    m_held.unpin(taken->m_share);
                    taken->grant(takeLocked(taken->m_share));
                    granted.push_back(std::move(taken));
                }
            }
            if (!granted.empty()) {
                // The callbacks run without the lock, since one may come back into this pool.
                lock.unlock();
                for (const auto& ticket : granted)
                    ticket->notifyGranted();
                lock.lock();
            }
            continue;
        }
        m_watchIdle = next == Clock::time_point::max();
        if (m_watchIdle)
            m_watchCv.wait(lock);
        else
            m_watchCv.wait_until(lock, next);
    }
}

bool PgPool::inFlight(const Share& caller)
{
    // Bounded by the other pool already, perhaps with the company cleared: its group stands.
    const Share share = caller.group.empty() ? m_held.bounded(caller) : caller;
    std::lock_guard g(m_mutex);
    return m_held.inFlight(share);
}

int PgPool::openCount()
{
    std::lock_guard g(m_mutex);
    return m_open;
}

// Does not block: the ticket is either granted at once or queued, and whenGranted() serves both
// cases. A caller without a group gets null.
std::shared_ptr<PoolTicket> PgPool::reserve(const Share& caller)
{
    const Share share = m_held.bounded(caller);
    if (share.group.empty())
        return nullptr;
    std::lock_guard g(m_mutex);
    if (!m_held.may(share, freeLocked()))
        return queueLocked(share);
    auto ticket = std::make_shared<PoolTicket>(this, share);
    ticket->grant(takeLocked(share));
    return ticket;
}

size_t PgPool::shareEntries()
{
    std::lock_guard g(m_mutex);
    return m_held.entries();
}

// Counts the connection against the share even when none is idle. Null then means that a place is
// taken and the caller has to open the connection. The one returned last is used first.
std::unique_ptr<PgConn> PgPool::takeLocked(const Share& share)
{
    m_held.take(share);
    if (m_idle.empty()) {
        ++m_open;
        return nullptr;
    }
    auto conn = std::move(m_idle.back());
    m_idle.pop_back();
    return conn;
}

// May send DEALLOCATE to the server, so release() calls it before taking the lock. A connection
// left inside a transaction is not reused.
bool PgConn::reusable()
{
    try {
        deallocateEvicted();
    } catch (const PgError&) {
        return false;
    }
    return ok() && !inTransaction();
}

void PgPool::release(std::unique_ptr<PgConn> conn, const Share& caller)
{
    const bool reuse = conn && conn->reusable();
    std::vector<std::shared_ptr<PoolTicket>> granted;
    {
        std::lock_guard g(m_mutex);
        // A connection beyond the size is closed (once the lock is gone), whichever comes back first.
        if (reuse && m_open <= m_size) {
            m_idle.push_back(std::move(conn));
        } else {
            --m_open;
        }
        // Given back before granting, so the freed share and place already count for the queued
        // tickets.
        m_held.give(caller);
        grantLocked(granted);
        // Every waiter: the one this frees may be held back by its share while another may go.
        m_cv.notify_all();
    }
    for (const auto& ticket : granted)
        ticket->notifyGranted();
}

// Repeats because one release may let several tickets go. If an older ticket's group holds 2 and a
// newer one's holds 0, the newer goes first; on a tie the strict comparison keeps the older.
void PgPool::grantLocked(std::vector<std::shared_ptr<PoolTicket>>& granted)
{
    while (true) {
        // Of the tickets that may go, the one whose group holds fewest, then the oldest.
        const int free = freeLocked();
        auto pick = m_queue.end();
        int fewest = 0;
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
            if (const int held = m_held.heldIfMay((*it)->m_counts, free, true);
                held >= 0 && (pick == m_queue.end() || held < fewest)) {
                pick = it;
                fewest = held;
            }
        if (pick == m_queue.end())
            return;
        auto ticket = std::move(*pick);
        m_queue.erase(pick);
        m_held.unwait(ticket->m_share);
        m_held.unpin(ticket->m_share);
        ticket->grant(takeLocked(ticket->m_share));
        granted.push_back(std::move(ticket));
    }
}

// False means the ticket is no longer queued, for instance because a grant came first; its
// destructor then returns what it was given.
bool PgPool::abandon(const PoolTicket* ticket)
{
    std::lock_guard g(m_mutex);
    const auto it =
        std::find_if(m_queue.begin(), m_queue.end(), [&](const auto& queued) { return queued.get() == ticket; });
    if (it == m_queue.end())
        return false;
    m_held.unwait((*it)->m_share);
    m_held.unpin((*it)->m_share);
    m_queue.erase(it);
    return true;
}

// Runs with the pool's mutex held, so the callback is left to notifyGranted(), once that is
// released. The order of locks is pool first, then ticket.
void PoolTicket::grant(std::unique_ptr<PgConn> conn)
{
    std::lock_guard g(m_mutex);
    m_granted = true;
    m_conn = std::move(conn);
}

void PoolTicket::notifyGranted()
{
    std::function<void()> f;
    {
        // Moved out under the lock and called outside it, so the callback runs once and may use
        // the ticket.
        std::lock_guard g(m_mutex);
        f = std::move(m_onGrant);
        m_onGrant = nullptr;
    }
    if (f)
        f();
}

// The test and the storing share one lock, so a grant cannot slip between them. If the grant came
// first, f runs at once on the calling thread.
void PoolTicket::whenGranted(std::function<void()> f)
{
    {
        std::lock_guard g(m_mutex);
        if (!m_granted) {
            m_onGrant = std::move(f);
            return;
        }
    }
    f();
}

// A grant nobody picked up goes back to the pool, which must outlive the ticket. m_conn may be
// null, and then release() just frees the place.
PoolTicket::~PoolTicket()
{
    if (m_granted && !m_taken)
        m_pool->release(std::move(m_conn), m_share);
}

PgPool::Lease::Lease(PgPool* pool, std::unique_ptr<PgConn> conn, Share caller)
    : m_pool(pool), m_conn(std::move(conn)), m_caller(std::move(caller))
{
    auto* cancel = RequestCancel::current();
    if (cancel && !m_caller.group.empty())
        cancel->leased();
    // attach() refuses when the request already has a connection attached. This lease then leaves
    // m_cancel null and does not detach the other one's.
    if (cancel && cancel->attach(m_conn->raw()))
        m_cancel = cancel;
}

PgPool::Lease::~Lease()
{
    // Detached before the release, so a late cancel cannot hit the statement of the connection's
    // next user.
    if (m_cancel)
        m_cancel->detach();
    if (m_pool && m_conn)
        m_pool->release(std::move(m_conn), m_caller);
}

RequestCancel::~RequestCancel()
{
    detach();
}

RequestCancel*& RequestCancel::current()
{
    thread_local RequestCancel* request = nullptr;
    return request;
}

void RequestCancel::clientGone()
{
    // Held during PQcancel too, so detach() waits and cannot free the handle in use. Without an
    // attached connection the flag alone remains, and acquire() refuses on it.
    std::lock_guard g(m_mutex);
    m_gone = true;
    if (m_cancel) {
        char err[256];
        PQcancel(m_cancel, err, sizeof err);
    }
}

bool RequestCancel::gone()
{
    std::lock_guard g(m_mutex);
    return m_gone;
}

bool RequestCancel::attach(PGconn* conn)
{
    std::lock_guard g(m_mutex);
    if (m_cancel)
        return false;
    m_cancel = PQgetCancel(conn);
    return m_cancel != nullptr;
}

void RequestCancel::detach()
{
    std::lock_guard g(m_mutex);
    if (m_cancel)
        PQfreeCancel(m_cancel);
    m_cancel = nullptr;
}

// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
std::string quoteIdent(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace vb
