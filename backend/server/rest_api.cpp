/*
 * Serves tables and functions of a database schema over HTTP in the manner of PostgREST. A request
 * is authenticated, its path is split into a table or function name, and one SQL statement is
 * built from it against an in-memory snapshot of the schema. That statement runs as the caller and
 * its first row is read as an Outcome, which a shaping callback turns into status, headers and
 * body: at once on a worker, or later through res.pending on an I/O thread. A background listener
 * replaces the snapshot on notification, and a name the snapshot lacks can cause a reload and one
 * retry.
 */
#include "json_body.h"
#include "log.h"
#include "rest_sql.h"
#include "schema_cache.h"
#include "server.h"
#include "text_util.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <thread>
#include <unordered_map>

namespace vb {

namespace {

const char* kJson = "application/json; charset=utf-8";
const char* kSingular = "application/vnd.pgrst.object+json; charset=utf-8";

// Splits at commas, trims blanks and drops empty items, so "a, ,b," gives "a" and "b". After a
// trailing comma start equals s.size(), which substr still accepts and which yields one last empty
// item.
std::vector<std::string> splitList(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        const auto comma = s.find(',', start);
        const std::string item = trim(s.substr(start, comma - start), " \t");
        if (!item.empty())
            out.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

struct Preferences
{
    bool representation = false;
    bool count = false;
    bool mergeDuplicates = false;
};

// Items are compared whole and case-sensitively, and one that matches nothing is ignored, so an
// unsupported preference does not fail the request. The order of the items does not matter.
Preferences preferences(const Request& req)
{
    Preferences p;
    for (const auto& item : splitList(req.get_header_value("Prefer"))) {
        if (item == "return=representation")
            p.representation = true;
        else if (item == "count=exact")
            p.count = true;
        else if (item == "resolution=merge-duplicates")
            p.mergeDuplicates = true;
    }
    return p;
}

// True for the single-object media type, false for JSON; RestError 406 for anything else.
bool wantsSingular(const Request& req)
{
    const std::string accept = req.get_header_value("Accept");
    if (trim(accept, " \t").empty())
        return false;
    // The first type recognised decides: parameters after ';' are cut off, so q values have no
    // influence. "text/html, application/json;q=0.1" skips the first item and answers plain JSON.
    for (const auto& item : splitList(accept)) {
        std::string type = trim(item.substr(0, item.find(';')));
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
        if (type == "application/json" || type == "application/*" || type == "*/*")
            return false;
        if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object")
            return true;
    }
    throw RestError(406, "PGRST107", "None of these media types are available: " + accept);
}

RestError rangeError(const std::string& details)
{
    return RestError(416, "PGRST103", "Requested range not satisfiable", details);
}

// The root's rows to return, from limit/offset intersected with a Range header.
void resolveRange(const Request& req, const ApiQuery& q, long long& offset, std::optional<long long>& limit)
{
    const LevelOptions& root = q.level({});
    offset = std::max(0LL, root.offset.value_or(0));
    limit = root.limit;
    if (limit && *limit < 0)
        throw rangeError("Limit should be greater than or equal to zero.");
    // Only reads honour the Range header. A function call arrives as POST, so its rows are limited
    // by the limit and offset parameters alone.
    if ((req.method != "GET" && req.method != "HEAD") || !req.has_header("Range"))
        return;
    const std::string range = trim(req.get_header_value("Range"), " \t");
    const auto dash = range.find('-');
    long long lower = 0;
    std::optional<long long> upper;
    try {
        // A value without a dash is ignored like one that fails to parse. "5-" has a lower bound
        // only, while "-5" leaves nothing before the dash, makes stoll throw and is ignored too.
        if (dash == std::string::npos)
            return;
        lower = std::stoll(range.substr(0, dash));
        if (dash + 1 < range.size())
            upper = std::stoll(range.substr(dash + 1));
    } catch (...) {
        return; // an unparsable Range is ignored, as HTTP asks
    }
    if (upper && lower > *upper)
        throw rangeError("The lower boundary must be lower than or equal to the upper boundary in the Range header.");
    // Both windows are turned into first and last row, then intersected. With offset 10, limit 20
    // and Range 15-50, the first row is max(10, 15) = 15, the last is min(50, 10 + 20 - 1) = 29,
    // and the new limit is 29 - 15 + 1 = 15.
    const long long newLower = std::max(offset, lower);
    std::optional<long long> newUpper = upper;
    if (limit) {
        // Both come from the request: a last row past the end of long long is no bound at all.
        long long last = 0;
        if (__builtin_add_overflow(offset, *limit - 1, &last))
            last = std::numeric_limits<long long>::max();
        newUpper = newUpper ? std::min(*newUpper, last) : last;
    }
    offset = newLower;
    if (newUpper) {
        long long rows = 0;
        if (__builtin_add_overflow(*newUpper - newLower, 1LL, &rows))
            rows = std::numeric_limits<long long>::max();
        // Windows that do not overlap give a negative count, which becomes a limit of 0. A limit
        // of 0 also ends up here: with offset 10 the last row is 9, and 9 - 10 + 1 = 0.
        limit = std::max(0LL, rows);
    }
}

// What a statement reports about itself, read from the first four columns of its first row: total,
// page, body, inserted. The SQL builders and outcomeOf must agree on that order. An empty total
// means nothing was counted, which differs from a total of 0.
struct Outcome
{
    std::optional<long long> total;
    long long page = 0;
    std::optional<std::string> body;
    long long inserted = 0;
};

// Reads row 0, so the caller checks first that there is a row. Text that does not start with a
// number leaves the result at 0.
long long countIn(const PgResult& r, int col)
{
    long long n = 0;
    const std::string_view text = r.get(0, col);
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

// The body is copied out of the result once; from here it is moved until the answer is written.
Outcome outcomeOf(const PgResult& r)
{
    Outcome o;
    if (r.rows() < 1)
        return o;
    if (!r.isNull(0, 0))
        o.total = countIn(r, 0);
    if (!r.isNull(0, 1))
        o.page = countIn(r, 1);
    o.body = r.value(0, 2);
    if (!r.isNull(0, 3))
        o.inserted = countIn(r, 3);
    return o;
}

// A request body as JSON (nested at most kMaxJsonDepth levels); anything else is the client's mistake.
nlohmann::json requestJson(const std::string& text)
{
    auto body = parseJsonBody(text);
    if (!body)
        throw RestError(400, "PGRST102", "Empty or invalid json"); // too deep counts as invalid, as PostgREST says
    return std::move(*body);
}

// Names in the target become identifiers and error messages: anything but UTF-8 is refused up front.
void requireUtf8Target(const Request& req)
{
    bool ok = isValidUtf8(req.path);
    for (const auto& [k, v] : req.params)
        ok = ok && isValidUtf8(k) && isValidUtf8(v);
    if (!ok)
        throw RestError(400, "PGRST100", "The request target is not valid UTF-8");
}

// Built in two places: inside the transaction by runBlocking, where throwing it undoes the
// statement, and by serveWrite for an update without columns, where no statement runs.
RestError notSingular(long long rows)
{
    return RestError(406, "PGRST116", "Cannot coerce the result to a single JSON object",
                     "The result contains " + std::to_string(rows) + " rows");
}

// "[{...}]" -> "{...}"; only called when the array holds exactly one element.
std::string unwrapSingle(const std::string& array)
{
    // The outermost brackets are the first '[' and the last ']', so arrays inside the element
    // survive: [{"a":[1,2]}] becomes {"a":[1,2]}.
    const auto a = array.find('[');
    const auto b = array.rfind(']');
    return array.substr(a + 1, b - a - 1);
}

std::string rangeText(long long offset, long long rows, const std::optional<long long>& total)
{
    const std::string t = total ? std::to_string(*total) : "*";
    if (rows <= 0)
        return "*/" + t;
    return std::to_string(offset) + "-" + std::to_string(offset + rows - 1) + "/" + t;
}

// The errors a stale schema snapshot can explain, and so the ones handle answers with a reload and
// a second try. Adding a code here makes requests failing with it wait for the database.
bool isMissError(const RestError& e)
{
    return e.code == "PGRST205" || e.code == "PGRST202" || e.code == "PGRST200" || e.code == "PGRST204" ||
           e.code == "42703";
}

// Runs a step whose failures are answered as PostgREST answers them: its own error, or the database's as seen
// by this role.
template <class F> void answeringAs(Response& res, const std::string& role, F&& step)
{
    try {
        step();
    } catch (const RestError& e) {
        sendJson(res, e.status, e.body());
    } catch (const PgError& e) {
        sendPgError(res, e, role);
    }
}

class RestApi
{
public:
    explicit RestApi(ServerContext& ctx) : m_ctx(ctx) {}

    void reload()
    {
        std::lock_guard g(m_reloadMutex);
        reloadLocked();
    }

    // The caller holds m_reloadMutex. The catalogue is read in one REPEATABLE READ transaction so
    // that all its queries see the same moment, and a change made halfway cannot leave tables and
    // functions that disagree.
    void reloadLocked()
    {
        auto conn = m_ctx.adminPool->acquire();
        conn->execScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        try {
            auto cache = SchemaCache::load(*conn, m_ctx.cfg.schema);
            conn->execScript("COMMIT");
            // The snapshot is replaced only after loading and COMMIT have succeeded, so a failed
            // reload leaves the previous one in use. Waiters in reloadIfStale test the generation,
            // hence they are woken after the new snapshot is set.
            m_cache.set(std::move(cache));
            ++m_ctx.schemaVersion;
            m_reloaded.notify_all();
        } catch (...) {
            // ROLLBACK makes sense only on a connection that still works; on a broken one it could
            // fail as well and hide the first error.
            if (conn->ok())
                conn->execScript("ROLLBACK");
            throw;
        }
    }

    // The catalogue may have changed before its notification reached us: reload unless someone already did.
    // Misses reload at most every 100 ms (unknown names must not make every request a catalogue scan); in
    // between, a miss waits briefly for the listener's reload.
    void reloadIfStale(long long seenGeneration)
    {
        std::unique_lock lock(m_reloadMutex);
        // Tested under the mutex: of many requests that missed on the same snapshot, one reloads,
        // and those that queued behind it find a newer generation and return at once.
        if (m_cache.generation() != seenGeneration)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastMissReload >= std::chrono::milliseconds(100)) {
            // Noted before the reload rather than after, so that a reload that throws counts
            // towards the limit too and a failing database is not asked again by every miss.
            m_lastMissReload = now;
            reloadLocked();
            return;
        }
        // Waiting gives up the mutex, which lets the listener's reload take it. After 100 ms the
        // wait ends either way, and handle compares the generations itself to learn whether
        // anything changed.
        m_reloaded.wait_for(lock, std::chrono::milliseconds(100),
                            [&] { return m_cache.generation() != seenGeneration; });
    }

    // The listener ends when asked (its wake-up pipe is written), and is joined before the context it uses goes.
    class Listener final : public BackgroundWork
    {
    public:
        explicit Listener(RestApi& api)
        {
            if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
                throw std::runtime_error("rest: cannot create the listener's pipe");
            // The thread gets its own copy of the descriptor but uses the api by reference, so the
            // RestApi must outlive the Listener.
            m_thread = std::thread([&api, fd = m_wake[0]] { api.listen(fd); });
        }
        ~Listener() override
        {
            // The byte is never read, so the pipe stays readable and each later poll sees the
            // request to stop, wherever the thread is. The join waits for a reload under way, and
            // the pipe is closed only after it because the thread polls it until then.
            const char byte = 1;
            while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
            }
            m_thread.join();
            ::close(m_wake[0]);
            ::close(m_wake[1]);
        }

    private:
        int m_wake[2] = {-1, -1};
        std::thread m_thread;
    };

    // Whether the anonymous role may write the table or call the function the path names: only then is a body of
    // a caller the server does not know worth reading (the database would refuse it otherwise). A name the
    // catalogue lacks is answered by the handler, which may need the body to say which function was looked for.
    bool anonymousMayWrite(const Request& req) const
    {
        const auto cache = m_cache.get();
        const std::string path = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
        // Without a snapshot nothing is known about the anonymous role's rights, so the answer is
        // no.
        if (!cache)
            return false;
        if (path.rfind("rpc/", 0) == 0) {
            // A function name can have several overloads, and which one is meant depends on the
            // body, not read yet. One overload the anonymous role may execute is therefore enough
            // here.
            const auto [first, last] = cache->functions.equal_range(path.substr(4));
            return first == last || std::any_of(first, last, [](const auto& f) { return f.second.anonymousExecutes; });
        }
        const TableInfo* table = cache->table(path);
        return !table || table->anonymousWrites;
    }

    void handle(const Request& req, Response& res)
    {
        const auto claims = authenticate(m_ctx, req, res);
        if (!claims)
            return;
        answeringAs(res, claims->role, [&] {
            requireUtf8Target(req);
            const std::string path = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
            std::vector<std::string> segments;
            size_t start = 0;
            // Empty segments are kept so that the checks below can refuse them: "items" gives one
            // segment, "rpc/f" two, while "items/" gives "items" and "" and is answered with 404,
            // as is an empty path.
            while (true) {
                const auto slash = path.find('/', start);
                segments.push_back(path.substr(start, slash - start));
                if (slash == std::string::npos)
                    break;
                start = slash + 1;
            }
            const bool rpc = segments.size() == 2 && segments[0] == "rpc" && !segments[1].empty();
            if (!rpc && (segments.size() != 1 || segments[0].empty()))
                throw RestError(404, "PGRST125", "Invalid path specified in request URL");
            if (rpc && req.method != "POST")
                throw RestError(405, "PGRST101", "Cannot use the " + req.method + " method on RPC");
            const bool singular = wantsSingular(req);
            // Decided before any parsing, since the handler starts again from the top on the
            // worker. A function call is left out because whether its row count matters depends on
            // the function found; run sends it to a worker if needed.
            if (singular && !rpc && req.nonBlocking)
                toWorker(*claims); // its row count is checked inside the transaction

            // Taken before serve reads the snapshot. If a reload slips in between or during serve,
            // the generation differs afterwards and the request is retried, where a value taken
            // after the miss would hide that reload.
            const long long generation = m_cache.generation();
            try {
                serve(req, res, *claims, rpc, rpc ? segments[1] : segments[0], singular);
            } catch (const RestError& e) {
                if (!isMissError(e))
                    throw;
                if (req.nonBlocking)
                    toWorker(*claims); // a reload waits for the database
                reloadIfStale(generation);
                // Same generation means the same snapshot, so a second try would miss again and
                // the first error is the answer. Otherwise serve runs once more, and a miss in
                // that run goes out to the client instead of looping.
                if (m_cache.generation() == generation)
                    throw;
                serve(req, res, *claims, rpc, rpc ? segments[1] : segments[0], singular);
            }
        });
    }

private:
    // To a worker once the caller's connection is granted: the handler then runs there once.
    [[noreturn]] void toWorker(const Claims& claims) { throw NeedsWorker{m_ctx.pool->reserve(claims.share())}; }

    void serve(const Request& req, Response& res, const Claims& claims, bool rpc, const std::string& name,
               bool singular)
    {
        // The shared pointer keeps this snapshot alive for the whole call, even if a reload
        // replaces it meanwhile; plans may hold pointers into it, such as RpcPlan::function.
        const auto cache = m_cache.get();
        if (!cache)
            throw RestError(503, "PGRST002", "Could not query the database for the schema cache. Retrying.");
        const Preferences prefer = preferences(req);
        // HEAD takes the GET route; the server drops the body.
        const bool read = !rpc && (req.method == "GET" || req.method == "HEAD");
        std::string key;
        if (read) {
            // A hit skips parsing, the table check and building: the same request already passed
            // them against this very snapshot. The pointer leads into this thread's map and is
            // used before the map can change, as run copies the statement when it leaves it
            // pending.
            key = keptReadKey(req, name, prefer);
            if (const KeptRead* kept = keptRead(cache, key))
                return runRead(req, res, claims, *kept, singular);
        }
        std::vector<std::pair<std::string, std::string>> params(req.params.begin(), req.params.end());
        ApiQuery query = parseQuery(params);
        if (rpc)
            return serveRpc(req, res, claims, *cache, name, std::move(query), prefer, singular);
        requireTable(*cache, name);
        if (read)
            return serveRead(req, res, claims, cache, name, std::move(query), prefer, singular, std::move(key));
        return serveWrite(req, res, claims, *cache, name, std::move(query), prefer, singular);
    }

    // A read's statement, kept per thread for the same request against the same schema: screens repeat their
    // reads, and parsing the query and building its SQL were a tenth of the server's work per read.
    struct KeptRead
    {
        SqlStatement st;
        long long offset = 0;
        bool counted = false;
    };
    struct KeptReads
    {
        // Weak, so an idle thread does not keep a replaced schema in memory. It also tells
        // snapshots apart reliably: once the old one is gone lock() gives null, whereas a plain
        // address could be reused by a new snapshot.
        std::weak_ptr<const SchemaCache> schema;
        std::unordered_map<std::string, KeptRead> reads;
    };
    static constexpr size_t kKeptReads = 256;
    static KeptReads& keptReads()
    {
        thread_local KeptReads kept;
        return kept;
    }

    // Everything the statement is made of: the table, the query's pairs, the range asked and the count.
    static std::string keptReadKey(const Request& req, const std::string& table, const Preferences& prefer)
    {
        std::string key;
        // Each part is preceded by its length, so different splits cannot give the same key:
        // "ab","c" becomes 2:ab1:c and "a","bc" becomes 1:a2:bc. Anything new that changes a
        // read's SQL, offset or count must be added to the key, or one request gets another's
        // statement. The caller is not part of it because buildRead does not see the caller; the
        // role is applied when the statement runs.
        const auto add = [&key](const std::string& part) {
            key.append(std::to_string(part.size())).append(":").append(part);
        };
        add(table);
        for (const auto& [name, value] : req.params) {
            add(name);
            add(value);
        }
        // The flag tells a missing Range header from an empty one.
        key.append(req.has_header("Range") ? "r" : "-");
        add(req.get_header_value("Range"));
        key.append(prefer.count ? "c" : "-");
        return key;
    }

    static const KeptRead* keptRead(const std::shared_ptr<const SchemaCache>& cache, const std::string& key)
    {
        KeptReads& kept = keptReads();
        if (kept.schema.lock() != cache)
            return nullptr;
        const auto it = kept.reads.find(key);
        return it == kept.reads.end() ? nullptr : &it->second;
    }

    static const KeptRead& keepRead(const std::shared_ptr<const SchemaCache>& cache, std::string key, KeptRead read)
    {
        KeptReads& kept = keptReads();
        // Statements built against another snapshot may name columns that are gone, so they are
        // all dropped before the first one for the new snapshot is stored.
        if (kept.schema.lock() != cache) {
            kept.reads.clear();
            kept.schema = cache;
        }
        if (kept.reads.size() >= kKeptReads)
            kept.reads.clear(); // rarely reached: a thread's screens ask far fewer distinct reads
        // The reference is good until a later keepRead on this thread clears the map or replaces
        // the entry; use it at once and do not store it.
        return kept.reads.insert_or_assign(std::move(key), std::move(read)).first->second;
    }

    using Shape = std::function<void(Outcome, Response&)>;

    // Runs the statement as the caller, then shapes the answer from its outcome. On an I/O thread the statement
    // is left for the server to run without blocking; a single-row answer, whose count is checked inside the
    // transaction, goes to a worker.
    // A write (and any call, which may write) lets its locks go at COMMIT and is answered once flushed.
    void run(const Request& req, Response& res, const Claims& claims, const SqlStatement& st, bool singular,
             Shape shape)
    {
        const Flush flush = req.method == "GET" || req.method == "HEAD" ? Flush::AtCommit : Flush::AfterCommit;
        if (!req.nonBlocking)
            return shape(runBlocking(claims, st, singular, flush), res);
        if (singular)
            toWorker(claims);
        auto pending = std::make_shared<PendingQuery>();
        pending->statements = asCaller(claims, flush, {st.sql, st.params});
        pending->caller = claims.share();
        // Runs after handle has returned, so it owns copies of the shape and the role and needs
        // its own answeringAs: shape can throw, for instance when the offset lies past the last
        // row. The outcome is the third result of the pipeline asCaller builds; a change in the
        // statements it puts first must be matched here.
        pending->then = [shape = std::move(shape), role = claims.role](std::vector<PgResult>& results, Response& r) {
            answeringAs(r, role, [&] { shape(outcomeOf(results.at(2)), r); });
        };
        pending->failed = [role = claims.role](const PgError& e, Response& r) { sendPgError(r, e, role); };
        res.pending = std::move(pending);
    }

    Outcome runBlocking(const Claims& claims, const SqlStatement& st, bool singular, Flush flush)
    {
        if (!singular)
            return outcomeOf(runStatementAs(*m_ctx.pool, claims, st.sql, st.params, flush));
        // The row count is checked inside the transaction, before COMMIT. An update that asks for
        // a single object but touches 3 rows throws here, changes nothing and is answered with
        // 406.
        return runAs(
            *m_ctx.pool, claims,
            [&](PgConn& conn) {
                Outcome o = outcomeOf(conn.pipeline({{st.sql, st.params}}).at(0));
                if (o.page != 1)
                    throw notSingular(o.page); // rolls the transaction back
                return o;
            },
            flush);
    }

    // Moves the body out of the outcome, so nothing may read o.body afterwards. With singular set
    // the body must hold exactly one row, which runBlocking has checked.
    void sendRows(Response& res, int status, Outcome& o, bool singular)
    {
        res.status = status;
        std::string body = o.body ? std::move(*o.body) : std::string("[]");
        if (singular)
            res.set_content(unwrapSingle(body), kSingular);
        else
            res.set_content(std::move(body), kJson);
    }

    void serveRead(const Request& req, Response& res, const Claims& claims,
                   const std::shared_ptr<const SchemaCache>& cache, const std::string& table, ApiQuery query,
                   const Preferences& prefer, bool singular, std::string key)
    {
        ReadPlan plan;
        plan.table = table;
        plan.count = prefer.count;
        // Must come before the query is moved into the plan, since it reads limit and offset from
        // it.
        resolveRange(req, query, plan.offset, plan.limit);
        plan.query = std::move(query);
        runRead(req, res, claims, keepRead(cache, std::move(key), {buildRead(*cache, plan), plan.offset, plan.count}),
                singular);
    }

    void runRead(const Request& req, Response& res, const Claims& claims, const KeptRead& read, bool singular)
    {
        // The callback takes copies of the offset and the flag because the kept read may be gone
        // from the map by the time a pending statement is answered.
        run(req, res, claims, read.st, singular,
            [this, offset = read.offset, counted = read.counted, singular](Outcome o, Response& r) {
                pageResponse(r, o, offset, counted, singular);
            });
    }

    void pageResponse(Response& res, Outcome& o, long long offset, bool counted, bool singular)
    {
        if (counted && o.total && offset > 0 && offset >= *o.total) {
            res.set_header("Content-Range", "*/" + std::to_string(*o.total));
            throw rangeError("An offset of " + std::to_string(offset) + " was requested, but there are only " +
                             std::to_string(*o.total) + " rows.");
        }
        res.set_header("Content-Range", rangeText(offset, o.page, o.total));
        // With a known total of 57, rows 0 to 9 are partial and give 206, and all 57 from offset 0
        // give 200. Without a total the answer cannot be called partial and stays 200.
        const bool partial = o.total && (offset > 0 || offset + o.page < *o.total);
        sendRows(res, partial && !singular ? 206 : 200, o, singular);
    }

    void serveWrite(const Request& req, Response& res, const Claims& claims, const SchemaCache& cache,
                    const std::string& table, ApiQuery query, const Preferences& prefer, bool singular)
    {
        WritePlan plan;
        plan.table = table;
        plan.representation = prefer.representation;
        if (req.method == "DELETE") {
            plan.kind = WritePlan::Kind::Delete;
        } else {
            // Parsed to check its form and to learn the column names; the statement gets the
            // client's own text, not a re-serialised copy. A single object is wrapped in brackets
            // for an insert, so the SQL sees an array in both cases.
            const nlohmann::json body = requestJson(req.body);
            if (req.method == "POST") {
                plan.kind = WritePlan::Kind::Insert;
                plan.upsert = prefer.mergeDuplicates;
                if (body.is_object()) {
                    plan.body = "[" + req.body + "]";
                } else if (body.is_array()) {
                    plan.body = req.body;
                } else {
                    throw RestError(400, "PGRST102", "Empty or invalid json");
                }
                bool first = true;
                // The column list is taken from the first row and holds for all of them, so each
                // row must have the same keys. nlohmann::json iterates an object's keys in sorted
                // order, so {"a":1,"b":2} and {"b":3,"a":4} match. An empty array checks no row
                // and leaves the column list empty.
                const auto checkRow = [&](const nlohmann::json& row) {
                    if (!row.is_object())
                        throw RestError(400, "PGRST102", "All object keys must match");
                    std::vector<std::string> keys;
                    for (const auto& [k, v] : row.items())
                        keys.push_back(k);
                    if (first)
                        plan.columns = keys;
                    else if (keys != plan.columns)
                        throw RestError(400, "PGRST102", "All object keys must match");
                    first = false;
                };
                if (body.is_array())
                    std::for_each(body.begin(), body.end(), checkRow);
                else
                    checkRow(body);
            } else {
                plan.kind = WritePlan::Kind::Update;
                if (!body.is_object())
                    throw RestError(400, "PGRST102", "Empty or invalid json");
                for (const auto& [k, v] : body.items())
                    plan.columns.push_back(k);
                plan.body = req.body;
                if (plan.columns.empty()) {
                    // Nothing to change: nothing changes, like PostgREST.
                    Outcome none;
                    if (singular)
                        throw notSingular(0);
                    if (plan.representation)
                        sendRows(res, 200, none, false);
                    else
                        res.status = 204;
                    return;
                }
            }
        }
        plan.query = std::move(query);
        // The shape may run after this method has returned and the plan is gone, so it captures
        // plain copies of what it needs.
        const auto kind = plan.kind;
        const bool upsert = plan.upsert, representation = plan.representation, count = prefer.count;
        const auto shape = [this, kind, upsert, representation, count, singular](Outcome o, Response& r) {
            const std::optional<long long> counted = count ? std::optional(o.page) : std::nullopt;
            int status = 200;
            if (kind == WritePlan::Kind::Update) {
                r.set_header("Content-Range", o.page > 0 ? rangeText(0, o.page, counted) : "*/*");
            } else {
                r.set_header("Content-Range", "*/" + (counted ? std::to_string(*counted) : std::string("*")));
            }
            // An upsert that only updated rows answers 200, like PostgREST.
            if (kind == WritePlan::Kind::Insert)
                status = upsert && o.inserted == 0 ? 200 : 201;
            if (representation) {
                sendRows(r, status, o, singular);
            } else {
                r.status = kind == WritePlan::Kind::Insert ? status : 204;
            }
        };
        run(req, res, claims, buildWrite(cache, plan), singular, shape);
    }

    void serveRpc(const Request& req, Response& res, const Claims& claims, const SchemaCache& cache,
                  const std::string& name, ApiQuery query, const Preferences& prefer, bool singular)
    {
        // An empty or blank body counts as {}, a call without arguments.
        nlohmann::json body = nlohmann::json::object();
        std::string bodyText = "{}";
        if (!trim(req.body, " \t").empty()) {
            body = requestJson(req.body);
            if (!body.is_object())
                throw RestError(400, "PGRST102", "Empty or invalid json");
            bodyText = req.body;
        }
        std::vector<std::string> keys;
        for (const auto& [k, v] : body.items())
            keys.push_back(k);

        RpcPlan plan;
        plan.body = bodyText;
        const auto range = cache.functions.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) {
            const FunctionInfo& f = it->second;
            // Defaults belong to the last parameters in PostgreSQL, so the first size - defaults
            // ones are required: with 3 parameters and 1 default, the first two must be among the
            // keys.
            const size_t required = f.params.size() - static_cast<size_t>(f.defaults);
            bool fits = true;
            for (const auto& k : keys)
                fits =
                    fits && std::any_of(f.params.begin(), f.params.end(), [&](const auto& p) { return p.name == k; });
            for (size_t i = 0; i < required && fits; ++i)
                fits = std::find(keys.begin(), keys.end(), f.params[i].name) != keys.end();
            // Among overloads that accept the keys, the one with the fewest parameters wins,
            // meaning the one that leaves the fewest to their defaults. On a tie the first one
            // found stays.
            if (fits && (!plan.function || f.params.size() < plan.function->params.size()))
                plan.function = &f;
        }
        // Only when no overload takes the keys as named arguments: a function whose one parameter
        // is an unnamed json or jsonb gets the whole body as its value. Named matches thus take
        // precedence, and argKeys stays empty for this case.
        if (!plan.function) {
            for (auto it = range.first; it != range.second; ++it) {
                const FunctionInfo& f = it->second;
                if (f.params.size() == 1 && f.params[0].name.empty() &&
                    (f.params[0].type == "json" || f.params[0].type == "jsonb")) {
                    plan.function = &f;
                    plan.wholeBody = true;
                }
            }
        }
        if (!plan.function) {
            std::string list;
            for (const auto& k : keys)
                list += (list.empty() ? "" : ", ") + k;
            const std::string qualified = cache.schema + "." + name;
            throw RestError(404, "PGRST202",
                            "Could not find the function " + qualified +
                                (keys.empty() ? " without parameters" : "(" + list + ")") + " in the schema cache",
                            "Searched for the function " + qualified +
                                (keys.empty() ? " without parameters" : " with parameters " + list) +
                                " or with a single unnamed json/jsonb parameter, but no matches were found in the "
                                "schema cache.");
        }
        if (!plan.wholeBody)
            plan.argKeys = keys;
        plan.count = prefer.count;
        resolveRange(req, query, plan.offset, plan.limit);
        plan.query = std::move(query);
        const FunctionInfo& f = *plan.function;
        const bool rows = f.returnsSet;
        const auto kind = f.kind;
        const long long offset = plan.offset;
        const bool counted = plan.count;
        // Void is tested first, as there is no value to send. A single composite comes as an array
        // of at most one element and is unwrapped, or answered as null; any other single value is
        // sent as it came. Only set-returning functions are paged and carry a Content-Range.
        const auto shape = [this, rows, kind, offset, counted, singular](Outcome o, Response& r) {
            if (kind == FunctionInfo::Returns::Void) {
                r.status = 204;
                return;
            }
            if (kind == FunctionInfo::Returns::Composite && !rows) {
                const std::string array = o.body.value_or("[]");
                r.status = 200;
                r.set_content(o.page == 1 ? unwrapSingle(array) : std::string("null"), singular ? kSingular : kJson);
                return;
            }
            if (!rows) {
                r.status = 200;
                r.set_content(o.body ? std::move(*o.body) : std::string("null"), singular ? kSingular : kJson);
                return;
            }
            pageResponse(r, o, offset, counted, singular);
        };
        // Only a set can have the wrong number of rows, so a function returning one value skips
        // the row check and need not go to a worker for it, even when a single object was asked
        // for.
        run(req, res, claims, buildRpc(cache, plan), singular && rows, shape);
    }

    // Until stopFd becomes readable.
    void listen(int stopFd)
    {
        // Only looks at the pipe without reading it, so once it reports a stop it keeps doing so.
        // With a timeout it doubles as a sleep that a stop cuts short.
        const auto stopped = [stopFd](int timeoutMs) {
            pollfd p{stopFd, POLLIN, 0};
            return ::poll(&p, 1, timeoutMs) > 0;
        };
        while (!stopped(0)) {
            try {
                // Each round makes a new connection. A lost connection or a reload that throws
                // ends the round, and after a second's pause the next one listens and reloads
                // again, so a failed reload is repeated without needing another notification.
                PgConn conn(superuserConninfo(m_ctx.cfg));
                // LISTEN has to come before the reload: a change committed between the two then
                // arrives as a notification, where the reverse order would lose it until the next
                // change.
                conn.execScript("LISTEN pgrst");
                reload(); // catch up with whatever changed while we were not listening
                pollfd p[2] = {{PQsocket(conn.raw()), POLLIN, 0}, {stopFd, POLLIN, 0}};
                while (true) {
                    if (::poll(p, 2, -1) < 0 && errno != EINTR)
                        break;
                    if (p[1].revents)
                        return;
                    if (!p[0].revents)
                        continue;
                    if (!PQconsumeInput(conn.raw()))
                        break;
                    bool notified = false;
                    // Takes all notifications that have arrived before reloading once, so a
                    // migration that sends many of them costs few reloads. Their payload is not
                    // looked at.
                    while (PGnotify* n = PQnotifies(conn.raw())) {
                        notified = true;
                        PQfreemem(n);
                    }
                    if (notified)
                        reload();
                }
            } catch (const std::exception& e) {
                logWarning("rest: schema listener: " + std::string(e.what()));
            }
            if (stopped(1000))
                return;
        }
    }

    ServerContext& m_ctx;
    SchemaCacheHolder m_cache;
    // Held for a whole reload, so reloads run one at a time; it also guards m_lastMissReload.
    // Requests read m_cache without taking it and go on with the old snapshot meanwhile.
    std::mutex m_reloadMutex;
    std::condition_variable m_reloaded;
    // Set by misses only. The listener's reloads do not move it, so they never delay the reload a
    // miss asks for.
    std::chrono::steady_clock::time_point m_lastMissReload;
};

} // namespace

// The listener returned must be destroyed while ctx is still there, since its thread uses ctx
// through the api until it is joined.
std::unique_ptr<BackgroundWork> registerRestRoutes(Router& server, ServerContext& ctx)
{
    // Lives as long as the process: handlers still queued at exit may reach it.
    auto* api = new RestApi(ctx);
    // A failed first load does not stop the server: requests get 503 from serve until the
    // listener, which reloads as soon as it connects, has loaded a snapshot.
    try {
        api->reload();
    } catch (const std::exception& e) {
        logError("rest: cannot load the schema cache: " + std::string(e.what()));
    }
    auto listener = std::make_unique<RestApi::Listener>(*api);
    const auto handler = [api](const Request& req, Response& res) { api->handle(req, res); };
    // The body is read only for a caller whose token holds, and of one the server does not know, only where the
    // anonymous role may write (nowhere in the application's schema).
    const auto gate = [&ctx, api](const Request& req, Response& res) -> BodyGrant {
        const auto claims = authenticate(ctx, req, res);
        if (!claims)
            return {};
        // A known caller skips the table check, as its rights are the database's to judge. For
        // others the refusal comes before the body is read, so it costs neither memory nor a
        // connection.
        if (!knownCaller(*claims) && !api->anonymousMayWrite(req)) {
            sendJson(res, 401, errorBody("42501", "permission denied: sign in to send a request body"));
            return {};
        }
        return bodyGrant(*claims, ctx.cfg.maxJsonBytes);
    };
    const char* pattern = R"(/rest/v1/(.*))";
    // Handler and gate never block the I/O thread: statements are left pending, anything slower goes to a worker.
    server.Get(pattern, handler, gate, true);
    server.Post(pattern, handler, gate, true);
    server.Patch(pattern, handler, gate, true);
    server.Delete(pattern, handler, gate, true);
    return listener;
}

} // namespace vb
