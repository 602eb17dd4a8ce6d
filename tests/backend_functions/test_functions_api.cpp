/*
 * Drives the edge functions over HTTPS at /functions/v1 and checks three things: which callers the
 * gateway lets through, what the functions answer, and which rows their requests leave in the
 * database. The FunctionsApi tests share one way in: signIn() makes a user with the service key
 * and trades the password for an access token, and call() sends that token as the bearer. The
 * request quota tests do without that fixture. They post through vt::Http from chosen loopback
 * addresses, since the caller's address is part of what is counted, and then count the stored rows
 * as superuser.
 */
#include "company_factory.h"
#include "http_client.h"
#include "test_env.h"

#include "config.h"
#include "jwt.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

using nlohmann::json;

namespace {

// googletest builds a new fixture object for each test, so SetUp() gives every test its own client
// and no connection carries over.
class FunctionsApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto& env = vt::TestEnv::get();
        client = std::make_unique<httplib::SSLClient>("localhost", env.port);
        // The server's certificate is checked against the environment's own CA, so a test fails if
        // the TLS setup is wrong instead of passing over an unverified link.
        client->set_ca_cert_path(env.caFile.c_str());
        client->enable_server_certificate_verification(true);
        // Paths go out exactly as the tests write them, so that names such as %2e%2e or whoami%00
        // reach the server in that spelling.
        client->set_url_encode(false);
        client->set_read_timeout(120);
    }

    // A real user, signed in through the auth endpoint as the application does.
    std::pair<std::string, std::string> signIn()
    {
        const auto& env = vt::TestEnv::get();
        // The random part keeps repeated sign-ins, within a run or across runs on one database,
        // from colliding on the e-mail.
        const std::string email = "func-" + vb::randomHex(5) + "@teste.local";
        const std::string password = "Senha-" + vb::randomHex(8);
        // The admin endpoint gets the service key in both headers. email_confirm marks the address
        // as confirmed, so the password grant below works at once.
        auto r = client->Post(
            "/auth/v1/admin/users",
            httplib::Headers{{"Authorization", "Bearer " + env.serviceKey}, {"apikey", env.serviceKey}},
            json{{"email", email}, {"password", password}, {"email_confirm", true}}.dump(), "application/json");
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        const std::string id = json::parse(r->body)["id"];
        r = client->Post("/auth/v1/token?grant_type=password", httplib::Headers{{"apikey", env.anonKey}},
                         json{{"email", email}, {"password", password}}.dump(), "application/json");
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        return {id, json::parse(r->body)["access_token"].get<std::string>()};
    }

    // An empty token leaves the Authorization header out altogether, which the gateway reports
    // differently from a header with a bad token. The body is always "{}", never absent.
    httplib::Result call(const std::string& name, const std::string& token)
    {
        httplib::Headers h{{"apikey", vt::TestEnv::get().anonKey}};
        if (!token.empty())
            h.emplace("Authorization", "Bearer " + token);
        return client->Post(("/functions/v1/" + name).c_str(), h, "{}", "application/json");
    }

    std::unique_ptr<httplib::SSLClient> client;
};

TEST_F(FunctionsApi, WhoamiAnswersTheVerifiedCaller)
{
    // The id comes from the admin endpoint and the request body names nobody, so whoami can only
    // match it by reading the token.
    const auto [id, token] = signIn();
    auto r = call("whoami", token);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json who = json::parse(r->body);
    EXPECT_EQ(who["id"], id);
    EXPECT_EQ(who["role"], "authenticated");
    EXPECT_NE(who["email"].get<std::string>().find("@teste.local"), std::string::npos);

    // A second call reaches the same running function.
    r = call("whoami", token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
}

// As the hosted gateway: a function not declared `verify_jwt = false` in config.toml is not even started
// without a valid JWT in Authorization.
TEST_F(FunctionsApi, GatewayRefusesProtectedFunctionsWithoutAValidJwt)
{
    const auto& env = vt::TestEnv::get();
    // JWT exp is counted in whole seconds since the Unix epoch, hence the cast.
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const json sub{{"role", "authenticated"}, {"sub", "00000000-0000-4000-8000-000000000001"}};
    // Both tokens start from the same claims so that each breaks one rule only: the forged one is
    // still valid for 600 seconds but signed with another secret, the expired one has the right
    // secret but ended 600 seconds ago.
    json forgedClaims = sub, expiredClaims = sub;
    forgedClaims["exp"] = now + 600;
    expiredClaims["exp"] = now - 600;
    const struct
    {
        std::string token;
        std::string code;
    } cases[] = {
        {"", "UNAUTHORIZED_NO_AUTH_HEADER"},
        {vb::signJwt(forgedClaims, "outro segredo"), "UNAUTHORIZED_INVALID_JWT"},
        {vb::signJwt(expiredClaims, env.jwtSecret), "UNAUTHORIZED_INVALID_JWT"},
        {"nao-e-um-jwt", "UNAUTHORIZED_INVALID_JWT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        auto r = call("whoami", c.token);
        // A null result means that no HTTP answer came; stopping here keeps the lines below from
        // dereferencing it.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401) << r->body;
        EXPECT_EQ(json::parse(r->body, nullptr, false).value("code", ""), c.code) << r->body;
    }

    // The anonymous key passes the gateway, but a body of a caller it names nobody is refused unread.
    auto r = call("whoami", env.anonKey);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << r->body;
    EXPECT_EQ(json::parse(r->body, nullptr, false).value("code", ""), "UNAUTHORIZED_INVALID_JWT") << r->body;
    // Without a body it reaches whoami, which finds no user in it.
    r = client->Get("/functions/v1/whoami", {{"apikey", env.anonKey}, {"Authorization", "Bearer " + env.anonKey}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << r->body;
    // Text that is not JSON parses to a discarded value here, for which contains() is false: the
    // check then fails and prints the body instead of throwing.
    EXPECT_TRUE(json::parse(r->body, nullptr, false).contains("error")) << r->body;
}

// The two functions of the login screen run for a caller with no token at all: they answer their own
// validation error for an empty request.
TEST_F(FunctionsApi, FunctionsDeclaredOpenAreServedWithoutAJwt)
{
    const auto& env = vt::TestEnv::get();
    // Only the first pair spells out its type; the element type of the list is deduced from it and
    // the second pair converts to it.
    for (const auto& [name, message] : {std::pair<std::string, std::string>{"solicitar-cadastro", "Informe seu nome."},
                                        {"solicitar-senha-funcionario", "Informe um e-mail válido."}}) {
        SCOPED_TRACE(name);
        auto r = client->Post(("/functions/v1/" + name).c_str(), httplib::Headers{{"apikey", env.anonKey}}, "{}",
                              "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << r->body;
        EXPECT_EQ(json::parse(r->body, nullptr, false).value("error", ""), message) << r->body;
    }
}

// The two requests made before sign-in are counted per e-mail, company and caller address: a flood of made-up
// e-mails from one address (claiming other addresses in X-Forwarded-For, which the gateway replaces) stops
// that address only.
struct PublicRequest
{
    const char* function;
    // Holds the row of an accepted request. It also names the test instance, where googletest
    // allows letters, digits and underscores but not the hyphens of the function names.
    const char* table;
    const char* flooder; // the address the flood comes from
    // A plain function pointer is enough because the lambdas given below capture nothing.
    json (*body)(const std::string& email);
};

class PublicRequestQuota : public testing::TestWithParam<PublicRequest>
{
};

TEST_P(PublicRequestQuota, AFloodFromOneAddressNeverStopsAnotherCompanysUser)
{
    const auto& c = GetParam();
    vt::CompanyOptions options;
    options.employees.push_back({});
    const auto company = vt::createCompany(options);
    const std::string path = std::string("/functions/v1/") + c.function;
    const std::string tag = vb::randomHex(6);

    // Shared by all eight threads, hence atomic; they are read only after the joins.
    std::atomic<int> accepted = 0, limited = 0, other = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            vt::Http http(c.flooder);
            for (int i = 0; i < 40; ++i) {
                // Every e-mail is used once: t * 40 + i runs from 0 to 319, for example 125 for
                // thread 3 at i = 5. No e-mail reaches a limit of its own, so the address is what
                // the refusals rest on.
                const std::string email = "inventado-" + tag + "-" + std::to_string(t * 40 + i) + "@exemplo.com";
                // Each request claims another address in X-Forwarded-For. If that header were
                // believed, the flood would look like 320 callers with one request each.
                const auto r = http.post(path, c.body(email),
                                         {{"apikey", vt::TestEnv::get().anonKey},
                                          {"X-Forwarded-For", "10.9." + std::to_string(t) + "." + std::to_string(i)}});
                (r.status == 200 ? accepted : r.status == 429 ? limited : other)++;
            }
        });
    for (auto& t : threads)
        t.join();
    // Anything but 200 or 429, such as a server error under load, would make the other counts
    // meaningless.
    EXPECT_EQ(other, 0);
    EXPECT_LE(accepted, 30);
    // 8 threads times 40 requests: each one was either accepted or limited, and at most 30 were
    // accepted.
    EXPECT_EQ(accepted + limited, 320);

    const std::string email = company.employees.at(0).email;
    // Neither of the two flooding addresses; each parameter set sends just one request from here.
    vt::Http elsewhere("127.0.5.100");
    const auto r = elsewhere.post(path, c.body(email), {{"apikey", vt::TestEnv::get().anonKey}});
    EXPECT_EQ(r.status, 200) << r.body;
    // The status alone does not prove that the request was kept, since a dropped password request
    // is answered with 200 too. The stored row does.
    const auto rows = vt::sqlAsSuperuser(
        std::string("select count(*)::text as n from public.") + c.table + " where email = $1", {email});
    EXPECT_EQ(rows[0]["n"], "1");
}

// Each function is flooded from its own address, so one run cannot use up the address quota of the
// other.
INSTANTIATE_TEST_SUITE_P(Functions, PublicRequestQuota,
                         testing::Values(PublicRequest{"solicitar-senha-funcionario", "solicitacoes_senha_funcionario",
                                                       "127.0.5.1",
                                                       [](const std::string& email) {
                                                           return json{{"email", email}};
                                                       }},
                                         PublicRequest{"solicitar-cadastro", "solicitacoes_acesso", "127.0.5.2",
                                                       [](const std::string& email) {
                                                           return json{{"nome", "MARIA"},
                                                                       {"empresa", "EMPRESA"},
                                                                       {"telefone", "(11) 98765-4321"},
                                                                       {"email", email},
                                                                       {"canal_senha", "EMAIL"},
                                                                       {"tipo_solicitacao", "EMPRESA_EXISTENTE"}};
                                                       }}),
                         [](const auto& info) { return std::string(info.param.table); });

// Over the limit of its e-mail a password request is dropped with the answer of an accepted one: the caller
// cannot tell a known e-mail from an unknown one by the answer.
TEST(EmployeePasswordRequest, OverTheEmailsLimitAnswersLikeAnAcceptedRequest)
{
    vt::CompanyOptions options;
    options.employees.push_back({});
    const auto company = vt::createCompany(options);
    const std::string email = company.employees.at(0).email;
    for (int i = 0; i < 5; ++i) {
        vt::Http http("127.0.6." + std::to_string(i + 1));
        const auto r = http.post("/functions/v1/solicitar-senha-funcionario", {{"email", email}},
                                 {{"apikey", vt::TestEnv::get().anonKey}});
        EXPECT_EQ(r.status, 200) << r.body;
        // The whole body is compared, because even one extra field in the answer to a dropped
        // request would tell it apart.
        EXPECT_EQ(r.json, json({{"success", true}}));
    }
    // Of the five requests three were stored and two dropped, though all five answers were the
    // same.
    EXPECT_EQ(
        vt::sqlAsSuperuser("select count(*)::text as n from public.solicitacoes_senha_funcionario where email = $1",
                           {email})[0]["n"],
        "3");
}

TEST_F(FunctionsApi, UnknownOrInvalidNamesAnswer404)
{
    // Wrong case, parent directory steps plain and encoded, a dot, an encoded space, a leading
    // underscore and an encoded NUL: none of them may resolve to whoami or to anything else.
    for (const char* name : {"nao-existe", "Whoami", "..", "%2e%2e", "who.ami", "who%20ami", "_shared", "whoami%00"}) {
        SCOPED_TRACE(name);
        // No token is sent. whoami itself would answer 401 to that, so a 404 shows that the name
        // is settled before the token is looked at.
        auto r = call(name, "");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << r->body;
        EXPECT_TRUE(json::parse(r->body, nullptr, false).is_object()) << r->body;
    }
}

} // namespace
