// /auth/v1 over real HTTPS: grants, rotation, logout, rate limits, password changes, tokens and the admin API.
#include "company_factory.h"
#include "http_client.h"
#include "test_env.h"

#include "config.h"
#include "jwt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sys/wait.h>
#include <thread>

using nlohmann::json;

namespace {

// Whole seconds since the epoch, the unit of a JWT's `exp` claim, so the value can be compared and
// added to directly.
long long now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Returns the answer whatever its status, so it serves successful and refused sign-ins alike. The
// rate limits look at the client's address, so the `http` passed in decides which address a
// failure counts against.
vt::HttpResponse passwordGrant(vt::Http& http, const std::string& email, const std::string& password)
{
    return http.post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}},
                     {{"apikey", vt::TestEnv::get().anonKey}});
}

// Exchanges a refresh token for a new pair. Each successful call normally spends the token, so
// callers keep the old one only to test what happens when it is sent again.
vt::HttpResponse refreshGrant(vt::Http& http, const std::string& token)
{
    return http.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}},
                     {{"apikey", vt::TestEnv::get().anonKey}});
}

TEST(AuthSignIn, AnswersSessionWithSignedClaimsAndUser)
{
    const auto user = vt::createLogin("MARIA");
    vt::Http http;
    // The e-mail is matched as the hosted service does: trimmed and without regard to case.
    std::string typed = user.email;
    // toupper is undefined for negative values, and plain char may be signed, hence the cast to
    // unsigned char first.
    for (auto& c : typed)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto r = passwordGrant(http, "  " + typed + " ", user.password);
    ASSERT_EQ(r.status, 200) << r.body;

    EXPECT_EQ(r.json["token_type"], "bearer");
    EXPECT_EQ(r.json["expires_in"], 3600);
    // Allows 30 seconds, because the server took its time before this process calls now().
    EXPECT_NEAR(r.json["expires_at"].get<double>(), static_cast<double>(now() + 3600), 30);
    EXPECT_GE(r.json["refresh_token"].get<std::string>().size(), 32u);
    const json& u = r.json["user"];
    EXPECT_EQ(u["id"], user.authUserId);
    EXPECT_EQ(u["email"], user.email);
    EXPECT_EQ(u["aud"], "authenticated");
    EXPECT_EQ(u["role"], "authenticated");
    EXPECT_EQ(u["user_metadata"]["nome"], "MARIA");
    EXPECT_EQ(u["app_metadata"]["provider"], "email");
    EXPECT_TRUE(u["email_confirmed_at"].is_string());
    EXPECT_TRUE(u["last_sign_in_at"].is_string());
    EXPECT_TRUE(u["created_at"].is_string());

    // Checks the signature with the server's own secret, so the claims below are known to be what
    // the server signed, and passes the current time so that an expired token would fail.
    const auto v = vb::verifyJwt(r.json["access_token"].get<std::string>(), vt::TestEnv::get().jwtSecret, now());
    ASSERT_EQ(v.error, vb::JwtError::None);
    EXPECT_EQ(v.claims["sub"], user.authUserId);
    EXPECT_EQ(v.claims["role"], "authenticated");
    EXPECT_EQ(v.claims["aud"], "authenticated");
    EXPECT_EQ(v.claims["email"], user.email);
    EXPECT_TRUE(v.claims["session_id"].is_string());
    EXPECT_EQ(v.claims["user_metadata"]["nome"], "MARIA");
    // No tolerance here: the token's expiry and the one in the answer must be the same number, or
    // a client would refresh at the wrong moment.
    EXPECT_EQ(v.claims["exp"], r.json["expires_at"]);

    // The claims were checked locally; this shows that the server itself accepts the token it has
    // just issued.
    auto me = http.get("/auth/v1/user", vt::userHeaders(r.json["access_token"]));
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(me.json["id"], user.authUserId);
}

TEST(AuthSignIn, WrongEmailAndWrongPasswordGiveTheSameAnswer)
{
    const auto user = vt::createLogin();
    vt::Http http("127.0.0.41"); // failed sign-ins here count against this address only
    auto wrongPassword = passwordGrant(http, user.email, user.password + "x");
    // Prefixing the random login with "x" gives an address without an account, while the password
    // is one that exists.
    auto wrongEmail = passwordGrant(http, "x" + user.email, user.password);
    EXPECT_EQ(wrongPassword.status, 400);
    EXPECT_EQ(wrongEmail.status, 400);
    // Compares whole bodies and not single fields, since any difference would tell a caller which
    // e-mails have an account.
    EXPECT_EQ(wrongPassword.body, wrongEmail.body);
    EXPECT_EQ(wrongPassword.json["error"], "invalid_grant");
    EXPECT_EQ(wrongPassword.json["error_description"], "Invalid login credentials");
    EXPECT_EQ(wrongPassword.json["error_code"], "invalid_credentials");
}

TEST(AuthSignIn, RefusesAForeignApiKeyButNotAMissingOne)
{
    const auto user = vt::createLogin();
    vt::Http http;
    // A well-formed token with the usual role, signed with a different secret, so only the
    // signature can be the reason for the refusal.
    const std::string foreign = vb::signJwt({{"role", "anon"}}, "not-the-server-secret-at-all-0123456789");
    auto refused = http.post("/auth/v1/token?grant_type=password", {{"email", user.email}, {"password", user.password}},
                             {{"apikey", foreign}});
    EXPECT_EQ(refused.status, 401);
    // The same credentials with no headers at all: a missing key is tolerated, but a wrong one is
    // not.
    auto withoutKey =
        http.post("/auth/v1/token?grant_type=password", {{"email", user.email}, {"password", user.password}});
    EXPECT_EQ(withoutKey.status, 200) << withoutKey.body;
}

TEST(AuthSignIn, BannedOrUnconfirmedUserCannotSignIn)
{
    const auto user = vt::createLogin();
    vt::Http http("127.0.0.45");
    // Opened before the ban and used after it, to show that a ban also stops sessions that already
    // exist.
    const auto session = user.session();
    // Up to what a Go duration holds (about 292 years); beyond, or unreadable, refused and nothing changes.
    for (const char* d : {"9223372037s", "2562048h", "99999999999999999999h", "1h30", "24d"}) {
        // A Go duration is a signed 64-bit count of nanoseconds, at most about 9223372036.85
        // seconds. So 9223372037s is just too long, and 2562048h (9223372800 s) is too, while
        // 2562047h (9223369200 s) below still fits. "1h30" lacks its last unit, and Go has no unit
        // `d`.
        auto refused = http.put("/auth/v1/admin/users/" + user.authUserId, {{"ban_duration", d}}, vt::serviceHeaders());
        EXPECT_EQ(refused.status, 400) << d;
        EXPECT_EQ(refused.json["error_code"], "validation_failed") << d;
    }
    // Signing in still works, so none of the refused values has set a ban.
    EXPECT_EQ(passwordGrant(http, user.email, user.password).status, 200);
    auto longest =
        http.put("/auth/v1/admin/users/" + user.authUserId, {{"ban_duration", "2562047h"}}, vt::serviceHeaders());
    EXPECT_EQ(longest.status, 200) << longest.body;
    // Replaces the ban of 2562047h set just before with a shorter one; the new duration does not
    // add to the old.
    auto ban = http.put("/auth/v1/admin/users/" + user.authUserId, {{"ban_duration", "24h"}}, vt::serviceHeaders());
    ASSERT_EQ(ban.status, 200) << ban.body;
    EXPECT_TRUE(ban.json["banned_until"].is_string());

    auto r = passwordGrant(http, user.email, user.password);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json["error_code"], "user_banned");
    // The refresh token was good until the ban, so without this check a banned user could go on by
    // refreshing.
    EXPECT_EQ(refreshGrant(http, session["refresh_token"]).status, 400);

    // "none" lifts the ban, and the next sign-in must work at once, with the same password.
    ASSERT_EQ(
        http.put("/auth/v1/admin/users/" + user.authUserId, {{"ban_duration", "none"}}, vt::serviceHeaders()).status,
        200);
    EXPECT_EQ(passwordGrant(http, user.email, user.password).status, 200);

    auto unconfirmed = http.post("/auth/v1/admin/users",
                                 {{"email", "u" + user.email}, {"password", "segredo1"}, {"email_confirm", false}},
                                 vt::serviceHeaders());
    ASSERT_EQ(unconfirmed.status, 200) << unconfirmed.body;
    // The password is right and the account exists; only the missing confirmation can stop this
    // sign-in, and it has an error code of its own.
    auto r2 = passwordGrant(http, "u" + user.email, "segredo1");
    EXPECT_EQ(r2.status, 400);
    EXPECT_EQ(r2.json["error_code"], "email_not_confirmed");
}

TEST(AuthRefresh, RotatesAndRefusesReuseOfTheWholeFamily)
{
    const auto user = vt::createLogin();
    vt::Http http;
    const auto first = user.session();
    // Kept for the rest of the test: it is spent once, its row is then found by the SHA-256 hash
    // of this text and made older, and finally it is sent again.
    const std::string t1 = first["refresh_token"];

    auto second = refreshGrant(http, t1);
    ASSERT_EQ(second.status, 200) << second.body;
    const std::string t2 = second.json["refresh_token"];
    EXPECT_NE(t2, t1);
    EXPECT_EQ(second.json["user"]["id"], user.authUserId);
    const auto claims =
        vb::verifyJwt(second.json["access_token"].get<std::string>(), vt::TestEnv::get().jwtSecret, now());
    ASSERT_EQ(claims.error, vb::JwtError::None);
    // Same session as the sign-in it came from.
    const auto firstClaims =
        vb::verifyJwt(first["access_token"].get<std::string>(), vt::TestEnv::get().jwtSecret, now());
    EXPECT_EQ(claims.claims["session_id"], firstClaims.claims["session_id"]);

    // Used a minute ago as far as the database knows: past the reuse interval, so a leak.
    vt::sqlAsSuperuser("update auth.refresh_tokens set updated_at = now() - interval '1 minute'"
                       " where token_hash = encode(extensions.digest($1, 'sha256'), 'hex')",
                       {t1});
    // t1 was already exchanged for t2, and its row now looks a minute old, so the server must not
    // treat this as a repeated request.
    auto reused = refreshGrant(http, t1);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json["error"], "invalid_grant");
    EXPECT_EQ(reused.json["error_code"], "refresh_token_already_used");
    // The reuse ended the session: the token handed out after t1 is dead too, and so is its access token.
    EXPECT_EQ(refreshGrant(http, t2).status, 400);
    // 403 and not the 401 of a bad token: the signature and expiry are still good, but the session
    // the token names has ended.
    EXPECT_EQ(http.get("/auth/v1/user", vt::userHeaders(second.json["access_token"])).status, 403);

    // A token that was never issued gets its own code, apart from the one for a token used twice.
    auto unknown = refreshGrant(http, "nao-existe");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.json["error_code"], "refresh_token_not_found");
}

TEST(AuthRefresh, RetryWithinTheReuseIntervalAnswersTheSamePair)
{
    const auto user = vt::createLogin();
    vt::Http http;
    // Nothing touches the database between the two refreshes in this test, so the second falls
    // within the reuse interval.
    const std::string t1 = user.session()["refresh_token"];
    auto first = refreshGrant(http, t1);
    ASSERT_EQ(first.status, 200) << first.body;
    // The answer was lost: the client (or a second window) sends the same token again.
    auto retried = refreshGrant(http, t1);
    ASSERT_EQ(retried.status, 200) << retried.body;
    EXPECT_EQ(retried.json["refresh_token"], first.json["refresh_token"]);
    // Even the access token is the same, so the server repeats its first answer and does not sign
    // a new one.
    EXPECT_EQ(retried.json["access_token"], first.json["access_token"]);
    // The session goes on with the successor.
    auto next = refreshGrant(http, first.json["refresh_token"]);
    // The retry must not have spent the successor: it still works here as an unused token.
    ASSERT_EQ(next.status, 200) << next.body;
    EXPECT_EQ(http.get("/auth/v1/user", vt::userHeaders(next.json["access_token"])).status, 200);
}

TEST(AuthUser, OrdinaryUsersCannotChangeTheirEmail)
{
    const auto user = vt::createLogin();
    vt::Http http("127.0.0.47");
    const std::string token = user.signIn();
    // The user's own valid token is sent, so the 403 comes from the rule on e-mails and not from a
    // failed login.
    auto changed = http.put("/auth/v1/user", {{"email", "outro-" + user.email}}, vt::userHeaders(token));
    EXPECT_EQ(changed.status, 403) << changed.body;
    EXPECT_EQ(changed.json["error_code"], "email_change_not_allowed");
    // Sending it unchanged (as some clients do with other fields) is fine.
    auto same =
        http.put("/auth/v1/user", {{"email", user.email}, {"data", {{"apelido", "Bia"}}}}, vt::userHeaders(token));
    EXPECT_EQ(same.status, 200) << same.body;
    // The old e-mail still signs in, so neither the refused change nor the accepted request with
    // the same address moved the account.
    EXPECT_EQ(passwordGrant(http, user.email, user.password).status, 200);
    // The service role still moves it.
    auto admin =
        http.put("/auth/v1/admin/users/" + user.authUserId, {{"email", "novo-" + user.email}}, vt::serviceHeaders());
    EXPECT_EQ(admin.status, 200) << admin.body;
}

TEST(AuthLogout, RevokesTheSessionsRefreshTokens)
{
    const auto user = vt::createLogin();
    vt::Http http("127.0.0.46");
    const auto s = user.session();
    // The anon key alone names no user and so no session to end; the answer is 401.
    EXPECT_EQ(http.post("/auth/v1/logout", json::object(), {{"apikey", vt::TestEnv::get().anonKey}}).status, 401);

    auto out = http.post("/auth/v1/logout", json::object(), vt::userHeaders(s["access_token"]));
    EXPECT_EQ(out.status, 204) << out.body;
    // Logout must end both halves of the session: the refresh token here, and below the access
    // token, although its expiry is still far off.
    EXPECT_EQ(refreshGrant(http, s["refresh_token"]).status, 400);
    EXPECT_EQ(http.get("/auth/v1/user", vt::userHeaders(s["access_token"])).status, 403);
    // Signing in again opens a new session.
    EXPECT_EQ(passwordGrant(http, user.email, user.password).status, 200);
}

// Three sessions of one user refresh while two of them also log out, one with scope global and one
// with scope local. Since the global logout covers every session, nothing may be able to refresh
// afterwards, whichever request reached the database first.
TEST(AuthLogout, EndsEverySessionWhileTheyRefreshAndNeverFails)
{
    // The app refreshes on a timer, so a logout (or a ban) often meets a refresh of the same session: neither may
    // fail with a database error, and the logout must win.
    const auto user = vt::createLogin();
    constexpr int kSessions = 3;
    for (int round = 0; round < 6; ++round) {
        std::vector<json> sessions;
        for (int i = 0; i < kSessions; ++i)
            sessions.push_back(user.session());
        std::vector<vt::HttpResponse> refreshes(kSessions);
        vt::HttpResponse global, local;
        // Three refreshing threads, two logging out and the main thread: 3 + 3 = 6 arrivals. With
        // a higher count everyone would wait forever; with a lower one some would start early.
        std::latch go(kSessions + 3);
        std::vector<std::thread> threads;
        const auto at = [&](int i) { return "127.0.3." + std::to_string(10 * round + i + 1); };
        for (int i = 0; i < kSessions; ++i)
            threads.emplace_back([&, i] {
                // Connects and sends one request before the latch, so the TLS handshake is over
                // and only the refreshes themselves race.
                vt::Http http(at(i));
                http.keepAlive();
                http.get("/auth/v1/health");
                go.arrive_and_wait();
                // Each thread writes its own element of a vector that already has its full size,
                // so no lock is needed; the main thread reads them only after the joins.
                refreshes[size_t(i)] = refreshGrant(http, sessions[size_t(i)]["refresh_token"]);
            });
        // `i` serves twice: it picks the session whose token is sent, and it is added to kSessions
        // so that the addresses follow those of the refreshing threads.
        const auto logout = [&](vt::HttpResponse& into, const std::string& scope, int i) {
            vt::Http http(at(kSessions + i));
            http.keepAlive();
            http.get("/auth/v1/health");
            go.arrive_and_wait();
            into = http.post("/auth/v1/logout?scope=" + scope, json::object(),
                             vt::userHeaders(sessions[size_t(i)]["access_token"]));
        };
        threads.emplace_back([&] { logout(global, "global", 0); });
        threads.emplace_back([&] { logout(local, "local", 1); });
        go.arrive_and_wait();
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(global.status, 204) << global.body;
        // The global logout may have ended the local one's session before it was checked.
        EXPECT_TRUE(local.status == 204 || local.status == 403) << local.status << " " << local.body;
        vt::Http http("127.0.3.250");
        for (int i = 0; i < kSessions; ++i) {
            const auto& r = refreshes[size_t(i)];
            // 200 means that the refresh got in before the logout, 400 that it came after. Any
            // other status, such as a database error from the two colliding, fails the test.
            ASSERT_TRUE(r.status == 200 || r.status == 400) << r.status << " " << r.body;
            // Within the reuse interval a live session would answer a spent token with 200 again,
            // so a 400 here shows that the session is really over.
            EXPECT_EQ(refreshGrant(http, sessions[size_t(i)]["refresh_token"]).status, 400);
            // The dangerous order: the refresh won and handed out a new token. The logout must
            // have ended that one as well.
            if (r.status == 200) {
                EXPECT_EQ(refreshGrant(http, r.json["refresh_token"]).status, 400) << "a session outlived the logout";
            }
        }
    }
}

TEST(AuthRateLimit, FailuresFromOneAddressNeverLockTheOwnerOutFromAnother)
{
    const auto user = vt::createLogin();
    const auto other = vt::createLogin();
    vt::Http attacker("127.0.0.2");
    // Five failures for one e-mail from one address are still answered with 400; the sixth attempt
    // is the first to be held back.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(passwordGrant(attacker, user.email, "errada" + std::to_string(i)).status, 400);
    // Sent with the right password, so the 429 shows that the limit is applied whatever the
    // password is.
    auto limited = passwordGrant(attacker, user.email, user.password);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.json["error_code"], "over_request_rate_limit");
    // The owner, from another address, is only slowed down.
    vt::Http owner("127.0.0.1");
    EXPECT_EQ(passwordGrant(owner, user.email, user.password).status, 200);
    // Another account from the attacker's address is not held back by these few failures.
    EXPECT_EQ(passwordGrant(attacker, other.email, other.password).status, 200);
}

TEST(AuthRateLimit, SlowsDownRepeatedFailuresPerClientAddress)
{
    const auto user = vt::createLogin();
    vt::Http attacker("127.0.0.33");
    // Each round uses a different e-mail, so no e-mail has more than one failure and only the
    // count of the address grows.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(passwordGrant(attacker, "ninguem" + std::to_string(i) + user.email, "errada").status, 400);
    // This e-mail has not failed before, so the refusal must come from the address.
    EXPECT_EQ(passwordGrant(attacker, user.email, user.password).status, 429);
    vt::Http honest("127.0.0.34");
    // The same account signs in from a fresh address, so the limit belongs to the address and not
    // to the account.
    EXPECT_EQ(passwordGrant(honest, user.email, user.password).status, 200);
}

// Wrong sign-ins for one e-mail sent all at once, each from its own loopback address of the given /24; the
// statuses, in order. ready runs on the calling thread once every request is about to go.
template <class F>
std::vector<int> wrongSignInsAtOnce(const std::string& email, int count, int addresses, const std::string& net,
                                    F&& ready)
{
    std::vector<int> statuses(static_cast<size_t>(count));
    // Counts every worker plus the calling thread, which arrives last in the code and so releases
    // them all together.
    std::latch go(count + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            // Addresses are shared in turn. With 160 requests and 40 addresses, requests 0, 40, 80
            // and 120 all use .1, so each address sends four guesses, fewer than the five failures
            // after which one address is held back for one e-mail.
            vt::Http http(net + std::to_string(1 + i % addresses));
            http.keepAlive(); // connected before the start, so the requests arrive together
            http.get("/auth/v1/health");
            go.arrive_and_wait();
            statuses[static_cast<size_t>(i)] = passwordGrant(http, email, "errada" + std::to_string(i)).status;
        });
    go.arrive_and_wait();
    // Runs while the requests are still under way, before any join. It must not throw: destroying
    // threads that were not joined ends the process.
    ready();
    for (auto& t : threads)
        t.join();
    return statuses;
}

// Uses the steady clock, so a correction of the system time cannot distort a measurement.
long long millisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Another user's sign-in and a REST write, each the quickest of a few tries: what the server adds, not one slow
// moment of a loaded machine.
struct OtherUserTimes
{
    // -1 means not measured yet; a real time is never negative, so the first measurement always
    // replaces it.
    long long signInMs = -1;
    long long writeMs = -1;
};

OtherUserTimes otherUserTimes(const vt::TestCompany& company, const std::string& token, const std::string& razao)
{
    vt::Http other("127.0.1.200");
    other.keepAlive();
    other.get("/auth/v1/health");
    OtherUserTimes best;
    // Keeps the smallest value seen: -1 then 40 gives 40, and a later 35 gives 35 while a later 60
    // changes nothing.
    const auto keep = [](long long& into, long long ms) { into = into < 0 ? ms : std::min(into, ms); };
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(passwordGrant(other, company.admin.email, company.admin.password).status, 200);
        keep(best.signInMs, millisSince(start));
        start = std::chrono::steady_clock::now();
        // `razao` is different for each series of measurements, so the second series writes a new
        // name and not the one already stored.
        auto patch = other.patch("/rest/v1/empresas?id=eq." + company.id, {{"razao_social", razao}},
                                 {{"apikey", vt::TestEnv::get().anonKey},
                                  {"Authorization", "Bearer " + token},
                                  {"Prefer", "return=representation"}});
        keep(best.writeMs, millisSince(start));
        EXPECT_EQ(patch.status, 200) << patch.body;
        // An update that matches no row also answers 200, with an empty list. Asking for the
        // changed row back and counting it shows that a real write was timed.
        EXPECT_EQ(patch.json.size(), 1u) << patch.body;
    }
    return best;
}

TEST(AuthRateLimit, SlowedSignInsHoldNoThreadOtherRequestsNeed)
{
    const auto victim = vt::createLogin();
    const auto company = vt::createCompany();
    // Fetched before the load starts, so the timed REST write depends on no further sign-in.
    const auto token = company.admin.signIn();
    // Twelve failures from twelve addresses: each further sign-in for the e-mail waits its longest delay.
    for (int i = 1; i <= 12; ++i) {
        // One failure per address keeps every address far from its own limit, so only the count
        // for the victim's e-mail rises.
        vt::Http http("127.0.1." + std::to_string(i));
        ASSERT_EQ(passwordGrant(http, victim.email, "errada").status, 400);
    }
    // Measured after the twelve failures but before the burst, so both series start from the same
    // state and differ only in the waiting requests.
    const OtherUserTimes calm = otherUserTimes(company, token, "SEM ATAQUE");
    OtherUserTimes attacked;
    // With as many addresses as requests, each guess comes from its own. The other user is timed
    // in the callback, while the 120 sign-ins are pending.
    const auto statuses = wrongSignInsAtOnce(victim.email, 120, 120, "127.0.2.",
                                             [&] { attacked = otherUserTimes(company, token, "EM PLENO ATAQUE"); });
    std::printf("another user's sign-in: %lld ms (%lld ms without the attack), REST write: %lld ms (%lld ms)\n",
                attacked.signInMs, calm.signInMs, attacked.writeMs, calm.writeMs);
    // A sign-in waiting its delay on a handler thread held the others for a whole delay (3 s); waiting on a timer
    // it adds nothing they notice, within 200 ms of the same requests without the attack.
    EXPECT_LE(attacked.signInMs, calm.signInMs + 200);
    EXPECT_LE(attacked.writeMs, calm.writeMs + 200);
    // 400 is a guess that was checked and found wrong, 429 one that was turned away. A dropped
    // connection or a server error would show up here as another status.
    for (const int status : statuses)
        EXPECT_TRUE(status == 400 || status == 429) << status;
}

TEST(AuthRateLimit, ParallelGuessesForOneEmailAreCheckedOneAfterAnother)
{
    const auto owner = vt::createLogin();
    vt::Http home("127.0.3.200");
    // Makes this address one the account has signed in from, which the last check of the test
    // depends on.
    ASSERT_EQ(passwordGrant(home, owner.email, owner.password).status, 200);

    // Started before the threads connect, so the measured time is somewhat too long. That only
    // raises the number of checks allowed below and cannot make the test fail wrongly.
    const auto start = std::chrono::steady_clock::now();
    const auto statuses = wrongSignInsAtOnce(owner.email, 160, 40, "127.0.4.", [] {});
    const long long elapsed = millisSince(start);
    // Only a 400 means that the password was compared; the sum below then makes sure that every
    // other guess was answered with 429.
    const long long checked = std::count(statuses.begin(), statuses.end(), 400);
    EXPECT_EQ(checked + std::count(statuses.begin(), statuses.end(), 429), 160);
    // Five checks run at once; each further one only after the one before it and its own growing delay.
    long long allowed = 5, schedule = 0;
    // Adds up the delays 250, 500, 750 and so on, capped at 3000 ms from the twelfth on, until
    // they exceed the elapsed time. For 3000 ms the sums are 250, 750, 1500 and 2500, and the
    // next, 3750, is too late: four more checks, nine in all.
    for (long long k = 1;; ++k) {
        schedule += std::min<long long>(3000, 250 * k);
        if (schedule > elapsed)
            break;
        ++allowed;
    }
    std::printf("%lld of 160 guesses checked in %lld ms\n", checked, elapsed);
    EXPECT_LE(checked, allowed);
    // The lower bound guards against a server that passes by refusing everything: the first five
    // guesses must really be checked.
    EXPECT_GE(checked, 5);

    // The owner, from an address the account signed in from before, is slowed but never refused.
    EXPECT_EQ(passwordGrant(home, owner.email, owner.password).status, 200);
}

TEST(AuthUser, UpdatesThePasswordWithGoTrueRules)
{
    const auto user = vt::createLogin();
    vt::Http http("127.0.0.42");
    const std::string token = user.signIn();

    // Five characters are too few, and the answer is 422 and not 400: the request is well formed
    // but its content is refused.
    auto weak = http.put("/auth/v1/user", {{"password", "12345"}}, vt::userHeaders(token));
    EXPECT_EQ(weak.status, 422);
    EXPECT_EQ(weak.json["error_code"], "weak_password");
    auto same = http.put("/auth/v1/user", {{"password", user.password}}, vt::userHeaders(token));
    EXPECT_EQ(same.status, 422);
    EXPECT_EQ(same.json["error_code"], "same_password");

    auto ok = http.put("/auth/v1/user", {{"password", "nova-senha-1"}, {"data", {{"apelido", "Ze"}}}},
                       vt::userHeaders(token));
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json["id"], user.authUserId);
    // `data` is merged into the stored metadata: `apelido` is added, and `nome`, which the request
    // did not mention, is still there.
    EXPECT_EQ(ok.json["user_metadata"]["apelido"], "Ze");
    EXPECT_EQ(ok.json["user_metadata"]["nome"], user.nome);
    // Both directions matter: the old password must stop working and the new one must start to.
    EXPECT_EQ(passwordGrant(http, user.email, user.password).status, 400);
    EXPECT_EQ(passwordGrant(http, user.email, "nova-senha-1").status, 200);
    // The stored form is a bcrypt hash, never the password, at the cost the settings name (the test backend's
    // password_hash_cost = 4).
    auto row = vt::sqlAsSuperuser("select encrypted_password from auth.users where id = $1", {user.authUserId});
    // rfind with position 0 looks only at the start of the string, so this is a prefix test. In a
    // bcrypt hash `$2a$` names the scheme and `04` is the cost.
    EXPECT_EQ(row[0]["encrypted_password"].get<std::string>().rfind("$2a$04$", 0), 0u);
}

// `name` becomes the test's suffix, hence the underscores. `header` is the complete Authorization
// value; when it is empty the header is not sent at all.
struct BadToken
{
    const char* name;
    std::string header;
};

class AuthUserRejects : public testing::TestWithParam<BadToken>
{
};

TEST_P(AuthUserRejects, WithStatus401)
{
    vt::Http http;
    vt::Headers h{{"apikey", vt::TestEnv::get().anonKey}};
    if (!GetParam().header.empty())
        h.emplace_back("Authorization", GetParam().header);
    auto r = http.get("/auth/v1/user", h);
    EXPECT_EQ(r.status, 401) << r.body;
}

// Called while googletest registers the tests, before any of them runs, so the expiry times count
// from then; an hour ahead is enough for the run to get here.
std::vector<BadToken> badTokens()
{
    const std::string sub = "00000000-0000-4000-8000-000000000001";
    const json claims{{"sub", sub}, {"role", "authenticated"}, {"exp", now() + 3600}};
    const std::string good = vt::signToken(claims);
    std::string tampered = good;
    // Change the payload but keep the signature: the role claims service_role now.
    const auto dot1 = good.find('.'), dot2 = good.rfind('.');
    json evil = claims;
    evil["role"] = "service_role";
    // A token is header.payload.signature. For "h.p.s" the first part cut out is "h." and the last
    // is ".s", so only the payload is exchanged and the old signature no longer fits it.
    tampered = good.substr(0, dot1 + 1) + vb::base64UrlEncode(evil.dump()) + good.substr(dot2);
    // Declares that it is unsigned and ends in a dot, which leaves the signature empty. It must be
    // refused although its claims are in order.
    const std::string none =
        vb::base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + vb::base64UrlEncode(claims.dump()) + ".";
    return {
        {"missing", ""},
        {"garbage", "Bearer isto-nao-e-um-jwt"},
        {"wrong_secret", "Bearer " + vb::signJwt(claims, "outro-segredo-qualquer-com-tamanho-suficiente")},
        {"expired", "Bearer " + vt::signToken({{"sub", sub}, {"role", "authenticated"}, {"exp", now() - 10}})},
        {"tampered_payload", "Bearer " + tampered},
        {"alg_none", "Bearer " + none},
    };
}

INSTANTIATE_TEST_SUITE_P(Tokens, AuthUserRejects, testing::ValuesIn(badTokens()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AuthAdmin, RefusesEveryoneButTheServiceRole)
{
    const auto user = vt::createLogin();
    const std::string userToken = user.signIn();
    // Names the right role but is signed with another secret, so a server that read the role
    // before checking the signature would let it in.
    const std::string forgedService =
        vb::signJwt({{"role", "service_role"}, {"exp", now() + 600}}, "segredo-de-outro-servidor-0123456789");
    struct Case
    {
        const char* name;
        vt::Headers headers;
        int status;
        int withBody; // a body of a caller the server does not know is refused unread
    };
    // 401 means that the caller is not recognised, 403 that it is known but lacks the right. The
    // anon key shows the difference a body makes: 403 for reading and deleting, but 401 when a
    // body comes with it.
    const std::vector<Case> cases = {
        {"no_token", {}, 401, 401},
        {"anon_key", vt::anonHeaders(), 403, 401},
        {"user_token", vt::userHeaders(userToken), 403, 403},
        {"forged_service_token", {{"Authorization", "Bearer " + forgedService}}, 401, 401},
    };
    vt::Http http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(http.get("/auth/v1/admin/users", c.headers).status, c.status);
        EXPECT_EQ(http.get("/auth/v1/admin/users/" + user.authUserId, c.headers).status, c.status);
        EXPECT_EQ(
            http.post("/auth/v1/admin/users", {{"email", "intruso@vantiro.test"}, {"password", "segredo1"}}, c.headers)
                .status,
            c.withBody);
        // If this request got through, the sign-in with the old password after the loop would
        // fail; a delete that got through would show there as well.
        EXPECT_EQ(http.put("/auth/v1/admin/users/" + user.authUserId, {{"password", "tomada123"}}, c.headers).status,
                  c.withBody);
        EXPECT_EQ(http.del("/auth/v1/admin/users/" + user.authUserId, c.headers).status, c.status);
    }
    // Nothing of the above took effect.
    EXPECT_EQ(passwordGrant(http, user.email, user.password).status, 200);
    EXPECT_TRUE(vt::sqlAsSuperuser("select 1 from auth.users where email = 'intruso@vantiro.test'").empty());
}

TEST(AuthAdmin, CreatesReadsUpdatesListsAndDeletesUsers)
{
    vt::Http http("127.0.0.43");
    const auto svc = vt::serviceHeaders();
    // A random part keeps the address apart from those of earlier runs and of tests sharing the
    // same backend.
    const std::string email = "admin-crud-" + vb::randomHex(4) + "@vantiro.test";
    auto created = http.post("/auth/v1/admin/users",
                             {{"email", email},
                              {"password", "segredo1"},
                              {"email_confirm", true},
                              {"user_metadata", {{"nome", "CRUD"}}},
                              {"app_metadata", {{"empresa", "x"}}}},
                             svc);
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string id = created.json["id"];
    EXPECT_EQ(created.json["email"], email);
    EXPECT_EQ(created.json["app_metadata"]["empresa"], "x");
    // The caller sent only `empresa`; the server adds its own `provider` beside it and does not
    // let one replace the other.
    EXPECT_EQ(created.json["app_metadata"]["provider"], "email");

    auto dup = http.post("/auth/v1/admin/users", {{"email", email}, {"password", "segredo1"}}, svc);
    EXPECT_EQ(dup.status, 422);
    EXPECT_EQ(dup.json["error_code"], "email_exists");
    auto weak = http.post("/auth/v1/admin/users", {{"email", "w" + email}, {"password", "12345"}}, svc);
    EXPECT_EQ(weak.status, 422);
    EXPECT_EQ(weak.json["error_code"], "weak_password");
    // The refused password must leave no half-made account behind.
    EXPECT_TRUE(vt::sqlAsSuperuser("select 1 from auth.users where email = $1", {"w" + email}).empty());

    auto got = http.get("/auth/v1/admin/users/" + id, svc);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.json["user_metadata"]["nome"], "CRUD");

    auto upd =
        http.put("/auth/v1/admin/users/" + id, {{"password", "trocada1"}, {"user_metadata", {{"nome", "NOVO"}}}}, svc);
    ASSERT_EQ(upd.status, 200) << upd.body;
    EXPECT_EQ(upd.json["user_metadata"]["nome"], "NOVO");
    EXPECT_EQ(passwordGrant(http, email, "trocada1").status, 200);

    // Other tests add users to the same backend all the time: the new one may be on any later page.
    bool found = false;
    // Stops when the user turns up or at the first empty page, which keeps the loop finite when
    // the user is missing; the check after it then fails.
    for (int page = 1; !found; ++page) {
        auto list = http.get("/auth/v1/admin/users?per_page=1000&page=" + std::to_string(page), svc);
        ASSERT_EQ(list.status, 200);
        if (list.json["users"].empty())
            break;
        for (const auto& u : list.json["users"])
            found = found || u["id"] == id;
    }
    EXPECT_TRUE(found);
    // Paging past every user gives an empty page, however far; unreadable numbers are refused.
    for (const char* query : {"page=2147483647&per_page=1000", "page=99999999&per_page=999"}) {
        // The first query skips about 2147483646 x 1000 rows, more than 32 bits can hold, so the
        // offset has to be worked out in 64 bits.
        auto far = http.get(std::string("/auth/v1/admin/users?") + query, svc);
        ASSERT_EQ(far.status, 200) << query;
        EXPECT_TRUE(far.json["users"].empty()) << query;
    }
    // A page before the first is the first: never a negative offset.
    for (const char* query : {"page=0&per_page=1", "page=-3&per_page=1"}) {
        auto first = http.get(std::string("/auth/v1/admin/users?") + query, svc);
        ASSERT_EQ(first.status, 200) << query << ": " << first.body;
        // Exactly one user: per_page is still honoured, and the account created above guarantees
        // that the first page is not empty.
        EXPECT_EQ(first.json["users"].size(), 1u) << query;
    }
    // The whole value must be a decimal integer that fits: "1x" starts well but has a rest, "1e9"
    // and "2.5" are numbers but not plain integers, and an empty value does not fall back to the
    // default.
    for (const char* query :
         {"page=x", "per_page=", "page=99999999999999999999", "page=1x", "per_page=1e9", "per_page=2.5", "page= 1"})
        EXPECT_EQ(http.get(std::string("/auth/v1/admin/users?") + query, svc).status, 400) << query;

    EXPECT_EQ(http.del("/auth/v1/admin/users/" + id, svc).status, 200);
    EXPECT_EQ(http.get("/auth/v1/admin/users/" + id, svc).status, 404);
    // A deleted account answers like a wrong password, with the same status as any other failed
    // sign-in.
    EXPECT_EQ(passwordGrant(http, email, "trocada1").status, 400);
}

// Runs the backend's command line against the test data directory and returns its exit code.
// Arguments are put in single quotes for the shell, so they may contain spaces but no single
// quote.
int run(const std::vector<std::string>& args)
{
    std::string cmd = "VANTIRO_DATA_DIR='" + vt::TestEnv::get().dataDir + "' '" VANTIRO_BACKEND_BIN "'";
    for (const auto& a : args)
        cmd += " '" + a + "'";
    // Input comes from /dev/null, so a prompt cannot make the test hang. Errors go to the same
    // file as normal output, and every run overwrites it.
    cmd += " </dev/null >/tmp/create-company-" + std::to_string(getpid()) + ".out 2>&1";
    const int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, which has to be taken out of it; -1
    // stands for a run that did not end by exiting.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(CreateCompanyCommand, MakesTheAdministratorAndRefusesShortPasswordsAndDuplicates)
{
    const auto dir = std::filesystem::temp_directory_path() / ("vt-cc-" + vb::randomHex(4));
    std::filesystem::create_directories(dir);
    const std::string email = "dono-" + vb::randomHex(4) + "@vantiro.test";
    // Both files end in a newline, as an editor would leave them. The sign-in below uses the
    // password without it, so the command must drop it.
    std::ofstream(dir / "short") << "12345\n";
    std::ofstream(dir / "good") << "senha-do-dono\n";

    EXPECT_NE(
        run({"create-company", "--nome", "CURTA LTDA", "--email", email, "--password-file", (dir / "short").string()}),
        0);
    EXPECT_TRUE(vt::sqlAsSuperuser("select 1 from auth.users where email = $1", {email}).empty());

    ASSERT_EQ(run({"create-company", "--nome", "DONO LTDA", "--email", email, "--admin-nome", "JOANA",
                   "--password-file", (dir / "good").string()}),
              0);
    auto rows = vt::sqlAsSuperuser(
        "select e.id::text as empresa, e.razao_social, eu.nome, eu.perfil, eu.status, eu.ativo::text,"
        " eu.deve_alterar_senha::text from public.empresa_usuarios eu join public.empresas e on e.id = eu.empresa_id"
        " join auth.users u on u.id = eu.auth_user_id where u.email = $1",
        {email});
    // The query joins login, membership and company, so one row shows that all three exist and are
    // linked.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["razao_social"], "DONO LTDA");
    EXPECT_EQ(rows[0]["nome"], "JOANA");
    EXPECT_EQ(rows[0]["perfil"], "ADMIN");
    EXPECT_EQ(rows[0]["status"], "ATIVO");
    EXPECT_EQ(rows[0]["ativo"], "true");
    EXPECT_EQ(rows[0]["deve_alterar_senha"], "false");
    // The command prints the company id and never the password.
    std::ifstream out("/tmp/create-company-" + std::to_string(getpid()) + ".out");
    const std::string printed((std::istreambuf_iterator<char>(out)), {});
    // Errors share this file, so even one extra log line would break the equality. The file has to
    // be read before the next run overwrites it.
    EXPECT_EQ(printed, rows[0]["empresa"].get<std::string>() + "\n");
    vt::Http http("127.0.0.44");
    EXPECT_EQ(passwordGrant(http, email, "senha-do-dono").status, 200);

    // Everything but the e-mail is new and acceptable, so the duplicate e-mail is the reason for
    // the failure.
    EXPECT_NE(run({"create-company", "--nome", "OUTRA", "--email", email, "--password-file", (dir / "good").string()}),
              0);
    // The company must not remain when its administrator cannot be created.
    EXPECT_EQ(vt::sqlAsSuperuser("select 1 from public.empresas where razao_social = 'OUTRA'").size(), 0u);
    std::filesystem::remove_all(dir);
    std::remove(("/tmp/create-company-" + std::to_string(getpid()) + ".out").c_str());
}

} // namespace
