/*
 * Works out who sent a request and turns failures into JSON answers. resolveCaller takes a token
 * from the headers, verifies it and, for an authenticated user, adds the company found in the
 * cache or the database. authenticate wraps it and writes the 401 itself when there are no claims.
 * Database errors go through sendPgError, which picks the HTTP status from the SQLSTATE. Company
 * lookups share the mutex-guarded map of CompanyCache.
 */
#include "jwt.h"
#include "server.h"

#include <cctype>
#include <chrono>
#include <optional>
#include <string>

namespace vb {
namespace {

constexpr auto kCompanyKept = std::chrono::minutes(1);
constexpr size_t kCompaniesKept = 100000;

// Accepts the 8-4-4-4-12 hex form in either case, so a malformed subject never reaches the ::uuid
// cast in the query.
bool isUuid(const std::string& s)
{
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit on a negative char is undefined behaviour.
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    return true;
}

// Fills claims.company in place. On a database error the company is left as it was and the request
// goes on, so a failed lookup does not reject the caller.
void findCompany(const ServerContext& ctx, const Request& req, Claims& claims)
{
    if (claims.role != "authenticated" || !isUuid(claims.sub) || !ctx.adminPool)
        return;
    if (const auto known = ctx.companies.find(claims.sub)) {
        claims.company = *known;
        return;
    }
    // A cache hit is served above without blocking; past this point a query is needed, so a
    // non-blocking request leaves by exception, which passes through resolveCaller and
    // authenticate.
    if (req.nonBlocking)
        throw NeedsWorker{};
    std::string company;
    try {
        auto db = ctx.adminPool->acquire();
        const auto r = db->exec("select empresa_id::text from public.empresa_usuarios where auth_user_id = $1::uuid",
                                {claims.sub});
        if (r.rows() > 0 && !r.isNull(0, 0))
            company = std::string(r.get(0, 0));
    } catch (const PgError&) {
        return; // not kept: asked again next time
    }
    // An empty company is kept too, so a user without one does not cost a query on each request.
    ctx.companies.keep(claims.sub, company);
    claims.company = std::move(company);
}

} // namespace

// An expired entry counts as a miss but stays in the map until keep overwrites it or empties the
// map.
std::optional<std::string> CompanyCache::find(const std::string& user) const
{
    std::lock_guard g(m_mutex);
    const auto it = m_companies.find(user);
    if (it == m_companies.end() || Clock::now() > it->second.second)
        return std::nullopt;
    return it->second.first;
}

void CompanyCache::keep(const std::string& user, std::string company) const
{
    std::lock_guard g(m_mutex);
    // Bounds memory without tracking age: at 100000 entries everything is dropped, and users are
    // looked up again as they return.
    if (m_companies.size() >= kCompaniesKept)
        m_companies.clear();
    m_companies.insert_or_assign(user, std::make_pair(std::move(company), Clock::now() + kCompanyKept));
}

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// All four keys are always present; details and hint become JSON null when not given.
nlohmann::json errorBody(const std::string& code, const std::string& message, const std::optional<std::string>& details,
                         const std::optional<std::string>& hint)
{
    nlohmann::json j;
    j["code"] = code;
    j["message"] = message;
    j["details"] = details ? nlohmann::json(*details) : nlohmann::json(nullptr);
    j["hint"] = hint ? nlohmann::json(*hint) : nlohmann::json(nullptr);
    return j;
}

void sendJson(Response& res, int status, const nlohmann::json& body)
{
    res.status = status;
    // Text echoed from the request may hold invalid UTF-8: replace it rather than fail the answer.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

// Ends in one of three ways: claims set, badScheme set, or error set by the verification. An
// Authorization header wins over apikey even when its scheme is refused.
Caller resolveCaller(const ServerContext& ctx, const Request& req)
{
    Caller caller;
    std::string token;
    if (req.has_header("Authorization")) {
        const std::string h = req.get_header_value("Authorization");
        // Needs at least one character after the seven of the prefix: "Bearer abc" gives "abc",
        // while "Bearer " alone is a bad scheme.
        if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) {
            token = h.substr(7);
        } else {
            caller.badScheme = true;
            return caller;
        }
    } else if (req.has_header("apikey")) {
        token = req.get_header_value("apikey");
    }
    if (token.empty()) {
        // No token is not an error: the caller goes on with default claims.
        caller.claims = Claims{};
        return caller;
    }
    auto r = verifyRequestToken(token, ctx.jwtSecret, nowSeconds());
    caller.error = r.error;
    caller.claims = std::move(r.claims);
    if (caller.claims)
        findCompany(ctx, req, *caller.claims);
    return caller;
}

bool knownCaller(const Claims& claims)
{
    return claims.role != "anon";
}

// The last field is a key naming who the body is counted for: empty for an unknown caller, whose
// limit is also capped. The prefixes keep a user id and a company id from colliding.
BodyGrant bodyGrant(const Claims& claims, long long limit, bool upload)
{
    if (!knownCaller(claims))
        return {std::min(limit, kUnknownCallerBody), upload, {}};
    if (claims.role == "service_role")
        return {limit, upload, "service_role"};
    return {limit, upload, claims.company.empty() ? "user:" + claims.sub : "company:" + claims.company};
}

// On nullopt the 401 is already written to res, so the calling code must only return.
std::optional<Claims> authenticate(const ServerContext& ctx, const Request& req, Response& res)
{
    Caller caller = resolveCaller(ctx, req);
    if (caller.claims)
        return caller.claims;
    if (caller.badScheme)
        sendJson(res, 401, errorBody("PGRST301", "Expected Bearer authorization"));
    else if (caller.error == JwtError::Expired)
        sendJson(res, 401, errorBody("PGRST303", "JWT expired"));
    else if (caller.error == JwtError::BadSignature)
        sendJson(res, 401, errorBody("PGRST301", "JWSError JWSInvalidSignature"));
    else
        sendJson(res, 401, errorBody("PGRST301", "JWSError (CompactDecodeError Invalid number of parts)"));
    res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
    return std::nullopt;
}

// Order matters: exact codes come before their class. 23505 gives 409, while 23502 falls through
// to the class 23 test and gives 400.
int statusForSqlState(const PgError& e, const std::string& role)
{
    const std::string& s = e.sqlstate;
    auto starts = [&](const char* p) { return s.rfind(p, 0) == 0; };
    if (s.size() == 5 && starts("PT")) {
        try {
            // "PT404" gives 404; "PTabc" has no number to read, so stoi throws and the answer is
            // 500.
            return std::stoi(s.substr(2));
        } catch (...) {
            return 500;
        }
    }
    if (s == "42501")
        return role == "anon" ? 401 : 403;
    // A token naming a role the database does not know fails on taking on that role; raised by SQL for the
    // caller's input, 22023 is a bad request like the rest of class 22.
    if (s == "22023" && e.fromClaims)
        return 401;
    if (s == "23503" || s == "23505")
        return 409;
    if (s == "25006")
        return 405;
    if (s == "42883" || s == "42P01")
        return 404;
    if (s == "42P17")
        return 500;
    if (s == "P0001")
        return 400;
    if (isUnavailable(s))
        return 503;
    if (starts("0L") || starts("0P") || starts("28"))
        return 403;
    if (starts("23") || starts("42") || starts("F0") || starts("HV") || starts("22"))
        return 400;
    if (starts("54"))
        return 413;
    if (starts("09") || starts("25") || starts("2D") || starts("38") || starts("39") || starts("3B") || starts("40") ||
        starts("55") || starts("57") || starts("58") || starts("P0") || starts("XX"))
        return 500;
    return 400;
}

namespace {

// An amount PostgreSQL cannot read ("abc", "") or hold ("1e400" in numeric(14,2)) fails in its English before
// any function of ours could word the refusal: said here as every other refusal is, its code kept, in the words
// the application uses for it against a hosted project. Amounts only: an integer filter keeps PostgREST's answer.
std::optional<std::string> numberRefusal(const PgError& e)
{
    // The SQLSTATE alone is not enough, since 22P02 is also raised for other types such as
    // integer; the start of the message tells them apart.
    const auto says = [&e](const std::string& start) { return e.message.rfind(start, 0) == 0; };
    if (e.sqlstate == "22P02" && says("invalid input syntax for type numeric:"))
        return "Valor invalido.";
    if (e.sqlstate == "22003" && (says("numeric field overflow") || says("value overflows numeric format")))
        return "Valor fora do limite aceito.";
    return std::nullopt;
}

} // namespace

void sendPgError(Response& res, const PgError& e, const std::string& role)
{
    // Tested first so that an outage carries Retry-After and a fixed message instead of the
    // database's own text.
    if (isUnavailable(e.sqlstate)) {
        res.set_header("Retry-After", "1");
        sendJson(res, 503, errorBody(e.sqlstate, "Database unavailable. Retrying the connection."));
        return;
    }
    if (const auto refusal = numberRefusal(e)) {
        sendJson(res, statusForSqlState(e, role), errorBody(e.sqlstate, *refusal));
        return;
    }
    sendJson(res, statusForSqlState(e, role),
             errorBody(e.sqlstate, e.message, e.detail.empty() ? std::nullopt : std::optional(e.detail),
                       e.hint.empty() ? std::nullopt : std::optional(e.hint)));
}

} // namespace vb
