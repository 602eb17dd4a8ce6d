// /auth/v1: the hosted identity service's JSON over auth.users, auth.sessions and auth.refresh_tokens.
// Every query runs on the admin pool with bound parameters; this file checks the caller itself.
#include "json_body.h"
#include "jwt.h"
#include "log.h"
#include "server.h"
#include "text_util.h"

#include <openssl/sha.h>

#include <charconv>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <regex>

namespace vb {
namespace {

using nlohmann::json;

// Compared with the byte length of the password. The weak-password answer in applyChanges() spells
// the number out in its text, so change both together.
constexpr int kMinPasswordLength = 6;

// Sign-in failures over a sliding window. Refusals follow the pair (e-mail, address) and the address alone,
// so failures from one address never lock the owner out from another; failures against one e-mail from
// anywhere only slow its sign-ins down. The password checks of one e-mail are serialised, each after its delay
// (checks under way count as failures for it), so guesses sent in parallel from many addresses gain nothing;
// past a short queue they are refused. An address the e-mail signed in from before skips the queue: the owner
// is slowed, never locked out.
class FailureLimiter
{
public:
    using SteadyClock = std::chrono::steady_clock;
    // Also sent as the Retry-After of a refused pair or address, by which time the failures
    // counted now have run out.
    static constexpr long long kWindowSeconds = 300;
    static constexpr size_t kMaxPerEmailAndAddress = 5;
    static constexpr size_t kMaxPerAddress = 20;
    // The delay starts at this count and grows by one step per further failure: 5 gives 250 ms, 6
    // gives 500 ms, and from 16 on it stays at the 3000 ms cap.
    static constexpr size_t kSlowAfterPerEmail = 5;
    static constexpr long long kStepMillis = 250;
    static constexpr long long kMaxDelayMillis = 3000;
    // The longest wait a check may be given; a slot further ahead than this is refused instead of
    // reserved.
    static constexpr auto kMaxQueue = std::chrono::seconds(10);
    static constexpr long long kKnownSeconds = 30LL * 24 * 3600;

    // Three outcomes: refused with a time to retry after, admitted with a wait, or admitted at
    // once with a wait of zero.
    struct Admission
    {
        bool refused = false;
        long long retryAfterSeconds = 0;
        std::chrono::milliseconds wait{0}; // before the password is checked
    };

    // Reserves the next password check for the e-mail; an admitted caller must call checked() once done.
    Admission admit(const std::string& email, const std::string& address, long long now)
    {
        std::lock_guard g(m_mutex);
        // Both hard limits are tested before the queue is touched, so a refusal here creates no
        // queue entry and reserves nothing that checked() would have to release.
        if (count(m_byPair, pairKey(email, address), now) >= kMaxPerEmailAndAddress ||
            count(m_byAddress, address, now) >= kMaxPerAddress)
            return {true, kWindowSeconds};
        Queue& q = m_queues[email];
        // Failures in the window plus checks still under way: 3 failures and 2 running checks make
        // 5, which already brings the first 250 ms delay.
        const size_t n = count(m_byEmail, email, now) + q.checks;
        const std::chrono::milliseconds delay(
            n < kSlowAfterPerEmail
                ? 0
                : std::min(kMaxDelayMillis, kStepMillis * static_cast<long long>(n - kSlowAfterPerEmail + 1)));
        const auto t = SteadyClock::now();
        const auto known = m_known.find(pairKey(email, address));
        // A pair that signed in within the last 30 days waits its own delay and leaves q.next
        // alone, so a full queue cannot refuse it. It still raises checks, which lengthens the
        // delay of whoever comes next.
        if (known != m_known.end() && known->second > now - kKnownSeconds) {
            ++q.checks;
            return {false, 0, delay};
        }
        // Slots follow one another, each a delay after the one before or after now if the queue is
        // idle. With the delay at its 3 s cap, four requests arriving together get slots at 3, 6,
        // 9 and 12 s, and the fourth is refused with a retry time of 12 s.
        const auto slot = std::max(t, q.next) + delay;
        if (slot - t > kMaxQueue) {
            // The lookup above may have just created this entry. With no check under way nobody
            // would call checked() to remove it, so it goes here.
            if (q.checks == 0)
                m_queues.erase(email);
            return {true, std::chrono::ceil<std::chrono::seconds>(slot - t).count()};
        }
        // Reserved only once the slot is accepted: a refused request does not push the queue
        // further back.
        q.next = slot;
        ++q.checks;
        return {false, 0, std::chrono::duration_cast<std::chrono::milliseconds>(slot - t)};
    }

    // An admitted check is over, whatever its outcome.
    void checked(const std::string& email)
    {
        std::lock_guard g(m_mutex);
        const auto it = m_queues.find(email);
        // The entry lives while checks are under way. Dropping it with the last one also forgets
        // q.next, so the next request starts from the current time; the failures themselves stay
        // in m_byEmail.
        if (it != m_queues.end() && --it->second.checks <= 0)
            m_queues.erase(it);
    }

    // One failure counts in all three tables, but with different effects: the pair and the address
    // lead to refusal, the e-mail only to delay.
    void fail(const std::string& email, const std::string& address, long long now)
    {
        std::lock_guard g(m_mutex);
        m_byPair[pairKey(email, address)].push_back(now);
        m_byEmail[email].push_back(now);
        m_byAddress[address].push_back(now);
        // count() trims just the keys it is asked about, so keys that never come back would pile
        // up. Every 256th failure clears them from all the tables, known pairs included.
        if (++m_writes % 256 == 0) {
            sweep(m_byPair, now);
            sweep(m_byEmail, now);
            sweep(m_byAddress, now);
            std::erase_if(m_known, [&](const auto& k) { return k.second <= now - kKnownSeconds; });
        }
    }

    // Clears the failures of this pair only. Those held against the e-mail and the address run out
    // with the window, so one good sign-in does not wipe what other pairs have added.
    void succeed(const std::string& email, const std::string& address, long long now)
    {
        std::lock_guard g(m_mutex);
        m_byPair.erase(pairKey(email, address));
        m_known[pairKey(email, address)] = now;
    }

private:
    using Table = std::map<std::string, std::deque<long long>>;
    // The checks of one e-mail under way and when the last of them may run.
    struct Queue
    {
        // Admitted and not yet passed to checked(), including those still waiting for their slot.
        int checks = 0;
        SteadyClock::time_point next{};
    };

    // The newline keeps the parts apart, so "ab" with "c" and "a" with "bc" give different keys.
    static std::string pairKey(const std::string& email, const std::string& address) { return address + '\n' + email; }

    // Drops what has left the window from the front, where the oldest times are, then counts the
    // rest. A failure at 1000 still counts at 1299 and is gone at 1300. The caller must hold
    // m_mutex.
    static size_t count(Table& t, const std::string& key, long long now)
    {
        auto it = t.find(key);
        if (it == t.end())
            return 0;
        auto& q = it->second;
        while (!q.empty() && q.front() <= now - kWindowSeconds)
            q.pop_front();
        return q.size();
    }

    static void sweep(Table& t, long long now)
    {
        for (auto it = t.begin(); it != t.end();) {
            // Called for its trimming; the count itself is not needed. It leaves the key in place
            // even when its queue is empty, so erasing here keeps the iterator valid.
            count(t, it->first, now);
            it = it->second.empty() ? t.erase(it) : std::next(it);
        }
    }

    // Guards all the members below. The public methods take it and the static helpers rely on
    // that; it is not recursive, so a public method must not call another.
    std::mutex m_mutex;
    Table m_byPair;
    Table m_byEmail;
    Table m_byAddress;
    std::map<std::string, Queue> m_queues;
    std::map<std::string, long long> m_known; // (e-mail, address) of successful sign-ins: when
    unsigned m_writes = 0;
};

// The answers of recent refreshes by the hash of the token they used: a client that lost the answer and
// retries within the reuse interval gets the same new pair instead of ending its session.
class RefreshAnswers
{
public:
    // Bounds the memory the kept answers can take, as entries are otherwise removed only by
    // forget().
    static constexpr size_t kMaxEntries = 100000;

    void remember(const std::string& tokenHash, const nlohmann::json& answer, long long until)
    {
        std::lock_guard g(m_mutex);
        // Expired entries are cleared out only when the table is full. If it is still full after
        // that, the answer is not kept: a retry then gets the already-used error, but within the
        // reuse interval its session survives.
        if (m_entries.size() >= kMaxEntries) {
            const long long now = nowSeconds();
            std::erase_if(m_entries, [&](const auto& e) { return e.second.until <= now; });
            if (m_entries.size() >= kMaxEntries)
                return;
        }
        m_entries[tokenHash] = {answer, until};
    }

    // For a refresh whose commit failed: its new pair was never stored, so it must not be handed
    // out.
    void forget(const std::string& tokenHash)
    {
        std::lock_guard g(m_mutex);
        m_entries.erase(tokenHash);
    }

    // An expired entry counts as absent even though it may still be in the table. The answer is
    // returned as a copy, so the caller can use it after the lock is released.
    std::optional<nlohmann::json> find(const std::string& tokenHash, long long now)
    {
        std::lock_guard g(m_mutex);
        const auto it = m_entries.find(tokenHash);
        if (it == m_entries.end() || it->second.until <= now)
            return std::nullopt;
        return it->second.answer;
    }

private:
    struct Entry
    {
        nlohmann::json answer;
        // The first second at which the entry no longer counts, on the clock of nowSeconds().
        long long until = 0;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

// Refresh tokens are stored and looked up by this digest, so the token itself is never written to
// the database. Changing the form of the digest would make every stored token unknown.
std::string sha256Hex(std::string_view data)
{
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return toHex(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
}

// Newer clients read code/error_code/msg; token grants also carry the OAuth error pair older ones read.
void authError(Response& res, int status, const std::string& errorCode, const std::string& msg,
               const std::string& oauthError = {})
{
    json body{{"code", status}, {"error_code", errorCode}, {"msg", msg}};
    // The pair is left out when oauthError is empty, which is how the routes other than the token
    // grants call this.
    if (!oauthError.empty()) {
        body["error"] = oauthError;
        body["error_description"] = msg;
    }
    sendJson(res, status, body);
}

// An empty body reads as an empty object, so a request without one reaches the field checks.
// Arrays and bare values are refused like broken JSON. On nullopt the error has been answered and
// the caller just returns.
std::optional<json> parseBody(const Request& req, Response& res)
{
    if (req.body.empty())
        return json::object();
    if (auto j = parseJsonBody(req.body); j && j->is_object())
        return j;
    authError(res, 400, "bad_json", "Could not parse request body as JSON");
    return std::nullopt;
}

// Missing, null and non-string values all come back as an empty string, so callers need to test
// for emptiness only.
std::string str(const json& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A present apikey must be one of ours, as the hosted gateway insists.
bool apiKeyOk(const ServerContext& ctx, const Request& req, Response& res)
{
    // The header is optional. When present, its signature and expiry decide; the role inside is
    // not looked at here.
    if (!req.has_header("apikey"))
        return true;
    if (verifyJwt(req.get_header_value("apikey"), ctx.jwtSecret, nowSeconds()).error == JwtError::None)
        return true;
    sendJson(
        res, 401,
        {{"message", "Invalid API key"}, {"msg", "Invalid API key"}, {"code", 401}, {"error_code", "invalid_api_key"}});
    return false;
}

// Returns the verified claims, or answers 401 and returns nullopt. It does not look at the
// session: currentUser() adds that for users and requireServiceRole() the role for admin routes.
std::optional<json> bearer(const ServerContext& ctx, const Request& req, Response& res)
{
    const std::string h = req.get_header_value("Authorization");
    // 7 is the length of "bearer " with its space. The scheme is matched in any letter case, and a
    // header with nothing after it is refused here.
    if (h.size() <= 7 || lower(h.substr(0, 7)) != "bearer ") {
        authError(res, 401, "no_authorization", "This endpoint requires a Bearer token");
        return std::nullopt;
    }
    const auto r = verifyJwt(std::string_view(h).substr(7), ctx.jwtSecret, nowSeconds());
    // Expiry has a message of its own, so a client can tell a token that needs refreshing from one
    // that is not valid at all.
    switch (r.error) {
    case JwtError::None:
        return r.claims;
    case JwtError::Expired:
        authError(res, 401, "bad_jwt",
                  "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired");
        break;
    default:
        authError(res, 401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
        break;
    }
    res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
    return std::nullopt;
}

// ISO-8601 in UTC, as the hosted service writes its timestamps.
std::string iso(const std::string& column)
{
    // Builds an SQL expression, not a value: the column name goes into the query text, so pass
    // fixed names only. A null column stays null in the result.
    return "to_char(" + column + " at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')";
}

// An SQL fragment that expects auth.users under the alias u. It is built at start-up and copied
// into kLoadUserSql and kListUsersSql, so it has to be defined before them.
const std::string kUserJson =
    "json_build_object('id', u.id, 'aud', u.aud, 'role', u.role, 'email', u.email, 'phone', '',"
    " 'email_confirmed_at', " +
    iso("u.email_confirmed_at") + ", 'confirmed_at', " + iso("u.email_confirmed_at") + ", 'last_sign_in_at', " +
    iso("u.last_sign_in_at") +
    ", 'app_metadata', u.raw_app_meta_data,"
    " 'user_metadata', u.raw_user_meta_data, 'identities', '[]'::json, 'created_at', " +
    iso("u.created_at") + ", 'updated_at', " + iso("u.updated_at") + ", 'banned_until', " + iso("u.banned_until") +
    ", 'is_anonymous', false)::text";

// The statements this file runs, all on the admin pool.
const std::string kLoadUserSql = "select " + kUserJson + " from auth.users u where u.id::text = $1";
// $2 (or $3): the bcrypt cost of the settings.
const char* const kDummyHashSql = "select extensions.crypt($1, extensions.gen_salt('bf', $2::int))";
// passwordGrant() reads the columns by position: id, password matches, banned, e-mail confirmed.
// crypt() takes its salt and cost from the stored hash, so hashing the same password again gives
// the same text. A user without a password yields null, which coalesce turns into a mismatch.
const char* const kCheckPasswordSql = R"SQL(
select u.id, coalesce(u.encrypted_password = extensions.crypt($2, u.encrypted_password), false),
  coalesce(u.banned_until > now(), false), u.email_confirmed_at is not null
from auth.users u where u.email = $1
)SQL";
const char* const kDummyCryptSql = "select extensions.crypt($1, $2)";
const char* const kInsertSessionSql = "insert into auth.sessions (user_id) values ($1) returning id";
// parent is the hash of the token this one replaces, or null for the first token of a session.
const char* const kInsertRefreshTokenSql =
    "insert into auth.refresh_tokens (token_hash, user_id, session_id, parent) values ($1, $2, $3, $4)";
const char* const kTouchSignInSql = "update auth.users set last_sign_in_at = now() where id = $1";
// $2: the reuse interval in seconds; the last column tells whether the token was used within it.
// Locks go session first, then its tokens, everywhere: a logout deletes the session and its tokens go by cascade,
// so a refresh that locked its token first and then touched the session could deadlock with it.
const char* const kSessionOfRefreshTokenSql = "select session_id from auth.refresh_tokens where token_hash = $1";
// This lock holds off a delete of the session and another refresh of it, yet lets inserts that
// merely reference the session through a foreign key go on.
const char* const kLockSessionSql = "select 1 from auth.sessions where id = $1 for no key update";
// Columns by position: token id, used, session, user, banned, used within the reuse interval. "of
// rt" locks the token row alone and leaves the joined user row free.
const char* const kLockRefreshTokenSql = R"SQL(
select rt.id, rt.revoked, rt.session_id, rt.user_id, coalesce(u.banned_until > now(), false),
  rt.revoked and rt.updated_at > now() - make_interval(secs => $2::int)
from auth.refresh_tokens rt join auth.users u on u.id = rt.user_id
where rt.token_hash = $1 for update of rt
)SQL";
// updated_at is the moment of use from which kLockRefreshTokenSql measures the reuse interval.
const char* const kRevokeRefreshTokenSql =
    "update auth.refresh_tokens set revoked = true, updated_at = now() where id = $1";
const char* const kTouchSessionSql = "update auth.sessions set updated_at = now() where id = $1";
const char* const kDeleteSessionSql = "delete from auth.sessions where id = $1";
const char* const kSessionOfUserSql = "select 1 from auth.sessions where id = $1 and user_id = $2";
// The id is compared as text because the session_id claim may be empty. Here an empty one matches
// no session; a cast to uuid would raise an error instead. In the query for the other sessions it
// matches all of the user's.
const char* const kLogoutLocalSql = "delete from auth.sessions where id::text = $1 and user_id = $2";
// Many sessions are locked in id order, so two logouts of one user never wait on each other crosswise.
const char* const kLogoutOthersSql = "delete from auth.sessions where id in (select id from auth.sessions"
                                     " where id::text <> $1 and user_id = $2 order by id for update)";
const char* const kDeleteUserSessionsSql =
    "delete from auth.sessions where id in (select id from auth.sessions where user_id = $1 order by id for update)";
// Hashes the candidate with the stored salt, as a sign-in does; two hashes of one password made
// with different salts would not compare equal.
const char* const kSamePasswordSql =
    "select 1 from auth.users where id = $1 and encrypted_password = extensions.crypt($2, encrypted_password)";
const char* const kSetPasswordSql = "update auth.users set encrypted_password = extensions.crypt($2, "
                                    "extensions.gen_salt('bf', $3::int)), updated_at = now() "
                                    "where id = $1";
const char* const kSameEmailSql = "select 1 from auth.users where id = $1 and email = $2";
const char* const kEmailOfOtherSql = "select 1 from auth.users where email = $1 and id <> $2";
const char* const kSetEmailSql = "update auth.users set email = $2, updated_at = now() where id = $1";
// Merges at the top level, the new value winning, and a null removes its key: {"a":1,"b":2} with
// {"b":null,"c":3} gives {"a":1,"c":3}. A nested object is replaced whole, not merged.
const char* const kMergeUserMetaSql = R"SQL(
update auth.users set raw_user_meta_data = jsonb_strip_nulls(raw_user_meta_data || $2::jsonb), updated_at = now()
where id = $1
)SQL";
const char* const kMergeAppMetaSql = R"SQL(
update auth.users set raw_app_meta_data = jsonb_strip_nulls(raw_app_meta_data || $2::jsonb), updated_at = now()
where id = $1
)SQL";
// Confirming again keeps the time of the first confirmation.
const char* const kConfirmEmailSql =
    "update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() where id = $1";
const char* const kUnconfirmEmailSql =
    "update auth.users set email_confirmed_at = null, updated_at = now() where id = $1";
const char* const kUnbanSql = "update auth.users set banned_until = null, updated_at = now() where id = $1";
const char* const kBanSql =
    "update auth.users set banned_until = now() + make_interval(secs => $2::bigint), updated_at = now() where id = $1";
const char* const kEmailExistsSql = "select 1 from auth.users where email = $1";
// Starts with neither password nor confirmation; adminCreate() adds what the request holds through
// applyChanges() in the same transaction.
const char* const kCreateUserSql = "insert into auth.users (email, email_confirmed_at) values ($1, null) returning id";
// One row: the page as a JSON array and the number of all users, whatever the page. An empty page
// gives [] rather than null. The id in the inner ordering settles equal creation times, so a user
// does not drift between pages.
const std::string kListUsersSql = "select coalesce(json_agg(x.j order by x.created_at), '[]')::text,"
                                  " (select count(*) from auth.users) from (select " +
                                  kUserJson +
                                  "::json as j, u.created_at from auth.users u order by u.created_at, u.id"
                                  " limit $1 offset $2) x";
const char* const kDeleteUserSql = "delete from auth.users where id = $1";

// nullopt means no such user. Inside a transaction this sees the changes made so far, which lets
// handlers answer with the updated user before the commit.
std::optional<json> loadUser(PgConn& db, const std::string& id)
{
    auto r = db.exec(kLoadUserSql, {id});
    if (r.rows() == 0)
        return std::nullopt;
    return json::parse(r.get(0, 0));
}

// Ids are compared with uuid columns, where malformed text raises a database error and would be
// answered with 500. Testing the form first lets callers give the proper 403 or 404.
bool looksLikeUuid(const std::string& s)
{
    static const std::regex re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    return std::regex_match(s, re);
}

// Go-style durations as the admin API takes them ("24h", "90m", "1h30m"); "none" lifts a ban. Longer than a Go
// duration holds (int64 nanoseconds, about 292 years) is refused, as the hosted service refuses it.
std::optional<long long> parseDuration(const std::string& s)
{
    static const std::regex part("([0-9]+)(h|m|s)");
    constexpr long long kMaxSeconds = 9223372036;
    if (s.empty())
        return std::nullopt;
    // "1h30m" matches twice: 1h adds 3600 and moves pos to 2, 30m adds 1800 and moves it to 5, the
    // length of the text, so the result is 5400.
    long long total = 0;
    size_t pos = 0;
    for (std::sregex_iterator it(s.begin(), s.end(), part), end; it != end; ++it) {
        // Each match must start where the last one ended; otherwise the search would skip over
        // stray text, as in "1h x30m".
        if (static_cast<size_t>(it->position()) != pos)
            return std::nullopt;
        const std::string digits = (*it)[1];
        const char unit = (*it)[2].str()[0];
        const long long unitSeconds = unit == 'h' ? 3600 : unit == 'm' ? 60 : 1;
        // Up to 18 digits fit a long long, so stoll cannot throw.
        if (digits.size() > 18)
            return std::nullopt;
        const long long n = std::stoll(digits);
        // Divides the room left instead of multiplying n, so the test itself cannot overflow:
        // 2562047h is accepted and 2562048h refused.
        if (n > (kMaxSeconds - total) / unitSeconds)
            return std::nullopt;
        total += n * unitSeconds;
        pos += it->length();
    }
    // Catches leftovers after the last match, as in "1h5", and text with no match at all, where
    // pos is still 0.
    if (pos != s.size())
        return std::nullopt;
    return total;
}

// One object serves all the /auth/v1 routes. A request passes its gate, if the route has one, then
// wrap(), then the handler. The limiter and the remembered answers are shared between requests and
// lock themselves; database connections are taken per request. The routes capture this, so the
// object must stay in place while they can be called.
class AuthApi
{
public:
    explicit AuthApi(ServerContext& ctx) : m_ctx(ctx) {}

    void registerRoutes(Router& server)
    {
        // Sign-in and refresh come before anyone is known: a few kB from anyone. The rest take a body only from a
        // caller whose session (or service key) holds.
        const Gate anyone = [this](const Request& req, Response& res) -> BodyGrant {
            if (!apiKeyOk(m_ctx, req, res))
                return {};
            return {kUnknownCallerBody, false, {}};
        };
        // Turns strangers away before their body is taken. It does not look for the service role,
        // so the admin handlers still check that themselves.
        const Gate known = [this](const Request& req, Response& res) -> BodyGrant {
            if (!apiKeyOk(m_ctx, req, res))
                return {};
            const Caller caller = resolveCaller(m_ctx, req);
            if (!caller.claims || !knownCaller(*caller.claims)) {
                authError(res, 401, "no_authorization", "This endpoint requires a Bearer token");
                return {};
            }
            return bodyGrant(*caller.claims, m_ctx.cfg.maxJsonBytes);
        };
        // The one route behind the anyone gate, since its caller has no session to show yet. GET
        // routes are registered without a gate and rely on the checks in wrap() and the handler.
        server.Post("/auth/v1/token", wrap(&AuthApi::token), anyone);
        server.Post("/auth/v1/logout", wrap(&AuthApi::logout), known);
        server.Get("/auth/v1/user", wrap(&AuthApi::getUser));
        server.Put("/auth/v1/user", wrap(&AuthApi::putUser), known);
        server.Get("/auth/v1/health", [](const Request&, Response& res) {
            sendJson(res, 200, {{"name", "GoTrue"}, {"description", "vantiro-backend"}});
        });
        server.Post("/auth/v1/admin/users", wrap(&AuthApi::adminCreate), known);
        server.Get("/auth/v1/admin/users", wrap(&AuthApi::adminList));
        // The captured group is the user id that adminTarget() reads as matches[1].
        server.Get(R"(/auth/v1/admin/users/([^/]+))", wrap(&AuthApi::adminGet));
        server.Put(R"(/auth/v1/admin/users/([^/]+))", wrap(&AuthApi::adminUpdate), known);
        server.Delete(R"(/auth/v1/admin/users/([^/]+))", wrap(&AuthApi::adminDelete), known);
    }

private:
    using Handler = void (AuthApi::*)(const Request&, Response&);

    // Turns a member function into a route handler. It checks the apikey here as well because GET
    // routes have no gate. Handlers roll back and rethrow database errors, and this is where those
    // become an answer.
    vb::Handler wrap(Handler h)
    {
        return [this, h](const Request& req, Response& res) {
            if (!apiKeyOk(m_ctx, req, res))
                return;
            try {
                (this->*h)(req, res);
            } catch (const PgError& e) {
                // Database details stay in the server; the client learns only that it failed.
                logWarning("auth: " + req.path + ": " + e.sqlstate + " " + e.message);
                // A database that cannot be reached gets 503 and a hint to retry; other database
                // errors get 500.
                if (isUnavailable(e.sqlstate)) {
                    res.set_header("Retry-After", "1");
                    authError(res, 503, "unexpected_failure", "Database unavailable");
                } else {
                    authError(res, 500, "unexpected_failure", "Database error");
                }
            } catch (const json::exception&) {
                authError(res, 400, "validation_failed", "Invalid request");
            }
        };
    }

    // A hash of a random password at the configured cost, made on first need and then reused. If
    // the query throws, call_once does not count it as done and the next caller tries again.
    std::string dummyHash()
    {
        std::call_once(m_dummyOnce, [&] {
            auto db = m_ctx.adminPool->acquire();
            m_dummyHash = std::string(
                db->exec(kDummyHashSql, {randomHex(16), std::to_string(m_ctx.cfg.passwordHashCost)}).get(0, 0));
        });
        return m_dummyHash;
    }

    // A new access token and the response body of both grants.
    json session(PgConn& db, const std::string& userId, const std::string& sessionId, const std::string& refresh)
    {
        // Expects a transaction in which the user exists, as the result is dereferenced unchecked.
        // Callers write the session and token rows first and send the result only after the
        // commit.
        const json user = *loadUser(db, userId);
        const long long now = nowSeconds();
        const long long exp = now + m_ctx.cfg.jwtExpirySeconds;
        // The token carries a copy of the role and metadata as they are now; later changes show up
        // in it only after a refresh. session_id is what currentUser() looks up, so that ending
        // the session also stops tokens that have not expired.
        const json claims{{"iss", m_ctx.cfg.publicUrl() + "/auth/v1"},
                          {"sub", userId},
                          {"aud", user.value("aud", "authenticated")},
                          {"exp", exp},
                          {"iat", now},
                          {"email", user.value("email", "")},
                          {"phone", ""},
                          {"app_metadata", user["app_metadata"]},
                          {"user_metadata", user["user_metadata"]},
                          {"role", user.value("role", "authenticated")},
                          {"aal", "aal1"},
                          {"amr", json::array({{{"method", "password"}, {"timestamp", now}}})},
                          {"session_id", sessionId},
                          {"is_anonymous", false}};
        return {{"access_token", signJwt(claims, m_ctx.jwtSecret)},
                {"token_type", "bearer"},
                {"expires_in", m_ctx.cfg.jwtExpirySeconds},
                {"expires_at", exp},
                {"refresh_token", refresh},
                {"user", user}};
    }

    // Stores the hash and returns the token itself, which exists nowhere in the database and must
    // reach the client in this answer.
    std::string newRefreshToken(PgConn& db, const std::string& userId, const std::string& sessionId,
                                const std::optional<std::string>& parent)
    {
        const std::string token = randomBase64Url(32);
        db.exec(kInsertRefreshTokenSql, {sha256Hex(token), userId, sessionId, parent});
        return token;
    }

    void token(const Request& req, Response& res)
    {
        const std::string grant = req.get_param_value("grant_type");
        auto body = parseBody(req, res);
        if (!body)
            return;
        // Both grants answer for themselves. The body is parsed before this point, so a broken one
        // gets bad_json even with an unknown grant type.
        if (grant == "password")
            passwordGrant(req, *body, res);
        else if (grant == "refresh_token")
            refreshGrant(*body, res);
        else
            authError(res, 400, "unsupported_grant_type", "unsupported_grant_type", "unsupported_grant_type");
    }

    void passwordGrant(const Request& req, const json& body, Response& res)
    {
        const std::string email = lower(trim(str(body, "email")));
        const std::string password = str(body, "password");
        if (email.empty() || password.empty()) {
            authError(res, 400, "validation_failed", "missing email or phone", "invalid_request");
            return;
        }
        const long long now = nowSeconds();
        // Runs on the first pass only. After a wait the request enters this method again from the
        // top with resumed set, its check already reserved; admitting it twice would count it
        // twice.
        if (req.resumed == 0) {
            const auto admission = m_limiter.admit(email, req.remote_addr, now);
            if (admission.refused) {
                res.set_header("Retry-After", std::to_string(admission.retryAfterSeconds));
                authError(res, 429, "over_request_rate_limit", "Request rate limit reached", "over_request_rate_limit");
                return;
            }
            // Returns before the guard below exists, so the reservation stays counted while the
            // request waits.
            if (admission.wait.count() > 0) {
                // Waits on a timer, not on this thread, and comes back here with its check reserved.
                res.runAgainIn = admission.wait;
                return;
            }
        }
        // Releases the reservation on every way out from here, exceptions included. A check left
        // unreleased would keep slowing this e-mail's sign-ins. It holds a reference to email,
        // which is declared earlier and so outlives it.
        struct Checked
        {
            FailureLimiter& limiter;
            const std::string& email;
            ~Checked() { limiter.checked(email); }
        } checked{m_limiter, email};

        // Taken after any wait, so no connection is held while the timer runs.
        auto db = m_ctx.adminPool->acquire();
        auto r = db->exec(kCheckPasswordSql, {email, password});
        if (r.rows() == 0) {
            // Same work as a real check, so the answer's timing does not tell which e-mails exist.
            db->exec(kDummyCryptSql, {password, dummyHash()});
        }
        // An unknown e-mail and a wrong password get the same answer and both count as failures.
        if (r.rows() == 0 || r.get(0, 1) != "t") {
            m_limiter.fail(email, req.remote_addr, now);
            authError(res, 400, "invalid_credentials", "Invalid login credentials", "invalid_grant");
            return;
        }
        // Reached only with the right password, so a ban or a missing confirmation is not revealed
        // to someone guessing. Neither case counts as a failure or as a successful sign-in.
        if (r.get(0, 2) == "t") {
            authError(res, 400, "user_banned", "User is banned", "invalid_grant");
            return;
        }
        if (r.get(0, 3) != "t") {
            authError(res, 400, "email_not_confirmed", "Email not confirmed", "invalid_grant");
            return;
        }
        m_limiter.succeed(email, req.remote_addr, now);

        const std::string userId(r.get(0, 0));
        // Session, refresh token and sign-in time stand or fall together: an error on the way
        // leaves no session without a token.
        db->execScript("begin");
        try {
            const std::string sessionId(db->exec(kInsertSessionSql, {userId}).get(0, 0));
            const std::string refresh = newRefreshToken(*db, userId, sessionId, std::nullopt);
            // Done before session() reads the user, so the answer already shows this sign-in's
            // time.
            db->exec(kTouchSignInSql, {userId});
            const json out = session(*db, userId, sessionId, refresh);
            // Answered only after the commit, so the client never receives tokens that were not
            // stored.
            db->execScript("commit");
            sendJson(res, 200, out);
        } catch (...) {
            if (db->ok())
                db->execScript("rollback");
            throw;
        }
    }

    void refreshGrant(const json& body, Response& res)
    {
        const std::string token = str(body, "refresh_token");
        if (token.empty()) {
            authError(res, 400, "validation_failed", "refresh_token required", "invalid_request");
            return;
        }
        const std::string hash = sha256Hex(token);
        auto db = m_ctx.adminPool->acquire();
        db->execScript("begin");
        try {
            // A first look without a lock, just to learn which session to lock. The token's state
            // is read again under its lock below; if a logout got there in between, that query
            // finds no row.
            auto of = db->exec(kSessionOfRefreshTokenSql, {hash});
            if (of.rows() == 1 && !of.isNull(0, 0))
                db->exec(kLockSessionSql, {std::string(of.get(0, 0))});
            // Of two refreshes with the same token, the second waits for the first to finish and
            // then sees the token as used.
            auto r = db->exec(kLockRefreshTokenSql, {hash, std::to_string(m_ctx.cfg.refreshReuseSeconds)});
            std::string errorCode, msg;
            std::optional<json> retried;
            // The order of the cases matters: a banned user is refused before the remembered
            // answer is tried. With a reuse interval of 10 seconds, a token used at 100 gets the
            // same pair again at 105, while at 130 it ends the session.
            if (r.rows() == 0 || r.isNull(0, 2)) {
                errorCode = "refresh_token_not_found";
                msg = "Invalid Refresh Token: Refresh Token Not Found";
            } else if (r.get(0, 4) == "t") {
                errorCode = "user_banned";
                msg = "User is banned";
            } else if (r.get(0, 1) == "t" && r.get(0, 5) == "t" && (retried = m_answers.find(hash, nowSeconds()))) {
                // A retry within the reuse interval: the same pair the first use received.
            } else if (r.get(0, 1) == "t") {
                // Within the interval this is reached when no answer was remembered, for instance
                // after a restart. The request fails, but the session stays.
                errorCode = "refresh_token_already_used";
                msg = "Invalid Refresh Token: Already Used";
                // A used token coming back after the interval means it leaked: end the whole session.
                if (r.get(0, 5) != "t")
                    db->exec(kDeleteSessionSql, {std::string(r.get(0, 2))});
            }
            // Commits on the error paths too, or the deletion of the session above would be
            // undone.
            if (retried || !errorCode.empty()) {
                db->execScript("commit");
                if (retried)
                    sendJson(res, 200, *retried);
                else
                    authError(res, 400, errorCode, msg, "invalid_grant");
                return;
            }
            const std::string userId(r.get(0, 3));
            const std::string sessionId(r.get(0, 2));
            // The row is still locked, so exactly one request turns this token into a new pair.
            db->exec(kRevokeRefreshTokenSql, {std::string(r.get(0, 0))});
            db->exec(kTouchSessionSql, {sessionId});
            // Passes the old token's hash as the parent, which records the chain of tokens within
            // a session.
            const std::string next = newRefreshToken(*db, userId, sessionId, hash);
            const json out = session(*db, userId, sessionId, next);
            // Remembered before the commit: a concurrent retry waits on the row lock and finds it afterwards.
            m_answers.remember(hash, out, nowSeconds() + m_ctx.cfg.refreshReuseSeconds + 1);
            // If the commit fails, the remembered pair has nothing behind it in the database and
            // has to go before the error is passed on.
            try {
                db->execScript("commit");
            } catch (...) {
                m_answers.forget(hash);
                throw;
            }
            sendJson(res, 200, out);
        } catch (...) {
            // The error may come after a commit, while answering; then there is no transaction
            // left to roll back.
            if (db->ok() && db->inTransaction())
                db->execScript("rollback");
            throw;
        }
    }

    // The signed-in user behind a Bearer token whose session is still open.
    std::optional<std::pair<std::string, json>> currentUser(const Request& req, Response& res, PgConn& db)
    {
        auto claims = bearer(m_ctx, req, res);
        if (!claims)
            return std::nullopt;
        const std::string sub = str(*claims, "sub");
        // The anonymous and service keys carry no sub, so they stop here: these routes need a
        // user.
        if (sub.empty() || !looksLikeUuid(sub)) {
            authError(res, 403, "bad_jwt", "invalid claim: missing sub claim");
            return std::nullopt;
        }
        const std::string sid = str(*claims, "session_id");
        // The session must exist and belong to the token's user. This is what makes a logout take
        // effect at once, without waiting for the access token to expire. Tokens from session()
        // carry a session_id; for one without it the lookup is skipped.
        if (!sid.empty() && (!looksLikeUuid(sid) || db.exec(kSessionOfUserSql, {sid, sub}).rows() == 0)) {
            authError(res, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
            return std::nullopt;
        }
        return std::pair{sub, *claims};
    }

    void logout(const Request& req, Response& res)
    {
        auto db = m_ctx.adminPool->acquire();
        auto who = currentUser(req, res, *db);
        if (!who)
            return;
        // Without a scope every session of the user ends, not just the one asking.
        const std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
        const std::string sid = str(who->second, "session_id");
        if (scope == "local")
            db->exec(kLogoutLocalSql, {sid, who->first});
        else if (scope == "others")
            db->exec(kLogoutOthersSql, {sid, who->first});
        else if (scope == "global")
            db->exec(kDeleteUserSessionsSql, {who->first});
        else {
            authError(res, 400, "validation_failed", "Unsupported logout scope");
            return;
        }
        // Answered even when no row was deleted, so repeating the request is not an error in
        // itself.
        res.status = 204;
    }

    void getUser(const Request& req, Response& res)
    {
        auto db = m_ctx.adminPool->acquire();
        auto who = currentUser(req, res, *db);
        if (!who)
            return;
        auto user = loadUser(*db, who->first);
        if (!user) {
            authError(res, 404, "user_not_found", "User from sub claim in JWT does not exist");
            return;
        }
        sendJson(res, 200, *user);
    }

    // Applies password, e-mail and metadata changes shared by the user's own update and the admin's.
    bool applyChanges(PgConn& db, const std::string& userId, const json& body, Response& res, bool admin)
    {
        // An error may be found after earlier changes were written, for example a bad ban duration
        // after a new password. Callers therefore run this in a transaction and roll back on
        // false, by which time the error is already answered. A null password means no change; one
        // that is not a string counts as too short.
        if (body.contains("password") && !body["password"].is_null()) {
            const std::string password = body["password"].is_string() ? body["password"].get<std::string>() : "";
            if (password.size() < kMinPasswordLength) {
                sendJson(res, 422,
                         {{"code", 422},
                          {"error_code", "weak_password"},
                          {"msg", "Password should be at least 6 characters."},
                          {"weak_password", {{"reasons", json::array({"length"})}}}});
                return false;
            }
            // Applies to a user's own change; the service role may set the same password again.
            if (!admin && db.exec(kSamePasswordSql, {userId, password}).rows() > 0) {
                authError(res, 422, "same_password", "New password should be different from the old password.");
                return false;
            }
            db.exec(kSetPasswordSql, {userId, password, std::to_string(m_ctx.cfg.passwordHashCost)});
        }
        if (body.contains("email") && body["email"].is_string()) {
            const std::string email = lower(trim(body["email"].get<std::string>()));
            // The e-mail is the login: only the service role moves it; a user may only send it unchanged.
            if (!admin && db.exec(kSameEmailSql, {userId, email}).rows() == 0) {
                authError(res, 403, "email_change_not_allowed", "Email changes are not allowed for this user");
                return false;
            }
            if (email.find('@') == std::string::npos) {
                authError(res, 400, "validation_failed", "Unable to validate email address: invalid format");
                return false;
            }
            // Asked beforehand so that a taken address gets a clear 422; the user's own row is
            // left out, so an unchanged e-mail passes.
            if (db.exec(kEmailOfOtherSql, {email, userId}).rows() > 0) {
                authError(res, 422, "email_exists", "A user with this email address has already been registered");
                return false;
            }
            db.exec(kSetEmailSql, {userId, email});
        }
        // The same column under two names: users send data, the service role sends user_metadata.
        const char* dataKey = admin ? "user_metadata" : "data";
        if (body.contains(dataKey) && body[dataKey].is_object())
            db.exec(kMergeUserMetaSql, {userId, body[dataKey].dump()});
        // A user's own update ends here. app_metadata, email_confirm and ban_duration in its body
        // are ignored without an error.
        if (!admin)
            return true;
        if (body.contains("app_metadata") && body["app_metadata"].is_object())
            db.exec(kMergeAppMetaSql, {userId, body["app_metadata"].dump()});
        if (body.contains("email_confirm") && body["email_confirm"].is_boolean())
            db.exec(body["email_confirm"].get<bool>() ? kConfirmEmailSql : kUnconfirmEmailSql, {userId});
        if (body.contains("ban_duration") && body["ban_duration"].is_string()) {
            const std::string d = body["ban_duration"].get<std::string>();
            if (d == "none") {
                db.exec(kUnbanSql, {userId});
            } else if (auto secs = parseDuration(d)) {
                // The ban alone stops sign-ins and refreshes; deleting the sessions also stops the
                // access tokens already handed out, through the lookup in currentUser().
                db.exec(kBanSql, {userId, std::to_string(*secs)});
                db.exec(kDeleteUserSessionsSql, {userId});
            } else {
                authError(res, 400, "validation_failed", "invalid format for ban duration");
                return false;
            }
        }
        return true;
    }

    // Runs fn inside a transaction on an admin connection; fn returns false after answering an error.
    template <class F> void inTransaction(F&& fn)
    {
        auto db = m_ctx.adminPool->acquire();
        db->execScript("begin");
        try {
            // False means that fn has answered an error, and the rollback undoes whatever it wrote
            // before finding it.
            if (fn(*db))
                db->execScript("commit");
            else
                db->execScript("rollback");
        } catch (...) {
            if (db->ok())
                db->execScript("rollback");
            throw;
        }
    }

    void putUser(const Request& req, Response& res)
    {
        auto body = parseBody(req, res);
        if (!body)
            return;
        inTransaction([&](PgConn& db) {
            // The caller is checked on the same connection and in the same transaction as the
            // changes.
            auto who = currentUser(req, res, db);
            if (!who || !applyChanges(db, who->first, *body, res, false))
                return false;
            sendJson(res, 200, *loadUser(db, who->first));
            return true;
        });
    }

    // Answers 401 without a valid token and 403 for another role. Admin handlers call this first,
    // directly or through adminTarget(), before they read the body or query the database.
    bool requireServiceRole(const Request& req, Response& res)
    {
        auto claims = bearer(m_ctx, req, res);
        if (!claims)
            return false;
        if (str(*claims, "role") != "service_role") {
            authError(res, 403, "not_admin", "User not allowed");
            return false;
        }
        return true;
    }

    void adminCreate(const Request& req, Response& res)
    {
        if (!requireServiceRole(req, res))
            return;
        auto body = parseBody(req, res);
        if (!body)
            return;
        const std::string email = lower(trim(str(*body, "email")));
        if (email.find('@') == std::string::npos) {
            authError(res, 400, "validation_failed", "Unable to validate email address: invalid format");
            return;
        }
        inTransaction([&](PgConn& db) {
            if (db.exec(kEmailExistsSql, {email}).rows() > 0) {
                authError(res, 422, "email_exists", "A user with this email address has already been registered");
                return false;
            }
            const std::string id(db.exec(kCreateUserSql, {email}).get(0, 0));
            // The e-mail is already stored in its normalised form, so it is taken out;
            // applyChanges() handles the rest of the body as it would for an update.
            json changes = *body;
            changes.erase("email");
            // An account is unconfirmed unless the request says otherwise, and passwordGrant()
            // refuses it until it is confirmed.
            if (!changes.contains("email_confirm"))
                changes["email_confirm"] = false;
            // A weak password or a bad ban duration also takes back the user row inserted above.
            if (!applyChanges(db, id, changes, res, true))
                return false;
            sendJson(res, 200, *loadUser(db, id));
            return true;
        });
    }

    void adminList(const Request& req, Response& res)
    {
        if (!requireServiceRole(req, res))
            return;
        // Whole numbers only: "1x" or "1e9" is refused rather than read as 1.
        const auto number = [&](const char* name, int fallback) -> std::optional<int> {
            // An absent parameter takes the fallback, while an empty one is an error. A number too
            // large for an int sets ec and is refused as well.
            if (!req.has_param(name))
                return fallback;
            const std::string text = req.get_param_value(name);
            int value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size())
                return std::nullopt;
            return value;
        };
        const auto page = number("page", 1);
        const auto perPageAsked = number("per_page", 50);
        if (!page || !perPageAsked) {
            authError(res, 400, "validation_failed", "Bad Pagination Parameters");
            return;
        }
        // Out-of-range numbers are adjusted, not refused: per_page=5000 becomes 1000, and a page
        // below 1 reads as page 1.
        const int perPage = std::clamp(*perPageAsked, 1, 1000);
        auto db = m_ctx.adminPool->acquire();
        // Page 3 with 50 per page skips 100 rows. The product is worked out as a long long, since
        // a large page times 1000 would not fit an int.
        auto r = db->exec(kListUsersSql, {std::to_string(perPage),
                                          std::to_string((static_cast<long long>(std::max(1, *page)) - 1) * perPage)});
        res.set_header("X-Total-Count", std::string(r.get(0, 1)));
        sendJson(res, 200, {{"users", json::parse(r.get(0, 0))}, {"aud", "authenticated"}});
    }

    // The user an admin route names, for the service role only; anything else is answered here.
    std::optional<std::string> adminTarget(const Request& req, Response& res)
    {
        if (!requireServiceRole(req, res))
            return std::nullopt;
        const std::string id = req.matches[1];
        if (!looksLikeUuid(id)) {
            authError(res, 404, "user_not_found", "User not found");
            return std::nullopt;
        }
        return id;
    }

    void adminGet(const Request& req, Response& res)
    {
        const auto id = adminTarget(req, res);
        if (!id)
            return;
        auto db = m_ctx.adminPool->acquire();
        if (auto user = loadUser(*db, *id))
            sendJson(res, 200, *user);
        else
            authError(res, 404, "user_not_found", "User not found");
    }

    void adminUpdate(const Request& req, Response& res)
    {
        const auto id = adminTarget(req, res);
        // When adminTarget() has refused, the error is already answered, so the body is not parsed
        // and no second answer is written.
        auto body = id ? parseBody(req, res) : std::nullopt;
        if (!body)
            return;
        inTransaction([&](PgConn& db) {
            // An update of a missing row changes nothing and raises no error, so existence is
            // tested first; the loadUser() at the end relies on it.
            if (!loadUser(db, *id)) {
                authError(res, 404, "user_not_found", "User not found");
                return false;
            }
            if (!applyChanges(db, *id, *body, res, true))
                return false;
            sendJson(res, 200, *loadUser(db, *id));
            return true;
        });
    }

    void adminDelete(const Request& req, Response& res)
    {
        const auto id = adminTarget(req, res);
        if (!id)
            return;
        auto db = m_ctx.adminPool->acquire();
        // Its sessions first, in the order a logout takes them: the user's own cascade would lock the user before
        // a session that a refresh holds while it waits to reference that user.
        db->exec(kDeleteUserSessionsSql, {*id});
        // cmdTuples() gives the number of deleted rows as text; "0" means there was no such user.
        if (db->exec(kDeleteUserSql, {*id}).cmdTuples() == "0")
            authError(res, 404, "user_not_found", "User not found");
        else
            sendJson(res, 200, json::object());
    }

    // Not owned; it must outlive this object, and with it the routes.
    ServerContext& m_ctx;
    // Kept in memory, like the remembered answers: a restart forgets the failures and the known
    // addresses.
    FailureLimiter m_limiter;
    RefreshAnswers m_answers;
    std::once_flag m_dummyOnce;
    std::string m_dummyHash;
};

} // namespace

void registerAuthRoutes(Router& server, ServerContext& ctx)
{
    // Lives as long as the process, which outlives every request the server serves.
    static std::unique_ptr<AuthApi> api;
    // The routes point into this object, and a second call would destroy it under the routes
    // registered before. Register once per process.
    api = std::make_unique<AuthApi>(ctx);
    api->registerRoutes(server);
}

} // namespace vb
