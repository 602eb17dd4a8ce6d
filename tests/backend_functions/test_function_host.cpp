/*
 * Exercises the function host without a listening server: each fixture test writes small Deno
 * functions into a temporary folder, hands requests straight to the host's handle method and
 * checks the answer. SetUp fills the server context and the folder before it builds the host, and
 * TearDown undoes this in reverse. Requests go through call, which stands in for the router, and
 * the echo function reports back what it received, so forwarding and environment variables can be
 * checked from its JSON. The last test needs no host and checks how the path of the functions'
 * socket is chosen.
 */
#include "function_gateway.h"
#include "functions_host.h"
#include "jwt.h"
#include "server.h"
#include "source_dir.h"

#include <gtest/gtest.h>

#include <sys/un.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The function host on its own, with functions of the test's making: forwarding, boot failures, crashes.
class FunctionHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A random suffix gives each test a folder of its own, so runs side by side do not see
        // each other's files.
        root = fs::temp_directory_path() / ("vantiro-fn-" + vb::randomHex(6));
        fs::create_directories(root / "tls");
        // The copy throws when the system has no certificate bundle at this path, so the fixture
        // tests need one there.
        fs::copy_file("/etc/ssl/certs/ca-certificates.crt", root / "tls/ca.pem");
        ctx.cfg.dataDir = root;
        ctx.cfg.functionsDir = root / "functions";
        // Both ports come back in what the tests expect: 54999 in SUPABASE_URL and 54998 in
        // SUPABASE_DB_URL.
        ctx.cfg.port = 54999;
        ctx.cfg.dbPort = 54998;
        ctx.jwtSecret = "segredo-de-teste";
        // Mixes the forms the reader has to cope with: an unrelated table, comment lines, a
        // comment after a value, and a function name both bare and quoted. The temporary stream
        // closes at the end of the statement, so the text is on disk before the host is built.
        std::ofstream(root / "config.toml") << "[api]\nenabled = true\n\n# open\n[functions.aberta]\nverify_jwt = false"
                                               "  # login screen\n\n[functions.\"echo\"]\nverify_jwt = true\n";
        ctx.anonKey = "anon-key";
        ctx.serviceKey = "service-key";
        write("echo", R"TS(Deno.serve(async (req) => {
  const url = new URL(req.url);
  return Response.json({
    method: req.method, path: url.pathname, query: url.search, body: await req.text(),
    authorization: req.headers.get("authorization"), apikey: req.headers.get("apikey"),
    supabaseUrl: Deno.env.get("SUPABASE_URL"), anon: Deno.env.get("SUPABASE_ANON_KEY"),
    service: Deno.env.get("SUPABASE_SERVICE_ROLE_KEY"), dbUrl: Deno.env.get("SUPABASE_DB_URL"),
    chave: Deno.env.get("PROVEDOR_CHAVE") ?? null, extra: Deno.env.get("OUTRA") ?? null,
  }, { status: 201, headers: { "x-funcao": "eco" } });
});
)TS");
        // Throws while loading, before it serves anything, whereas the next one loads well and
        // exits while answering a request.
        write("quebra-na-carga", "throw new Error('falha ao carregar');\n");
        write("sai", "Deno.serve(() => { Deno.exit(3); });\n");
        write("aberta", "Deno.serve(() => new Response('aberta'));\n");
        host = std::make_unique<vb::FunctionHost>(ctx);
    }

    void TearDown() override
    {
        // The host goes first, because its functions run from files under the folder removed next.
        // The error_code overload keeps a failed removal from throwing.
        host.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void write(const std::string& name, const std::string& source)
    {
        fs::create_directories(ctx.cfg.functionsDir / name);
        std::ofstream(ctx.cfg.functionsDir / name / "index.ts") << source;
    }

    // A token the gateway accepts, as the anonymous key is.
    vb::HeaderMap signedIn() const
    {
        return {{"Authorization",
                 "Bearer " + vb::signJwt({{"role", "anon"}, {"exp", vb::nowSeconds() + 600}}, ctx.jwtSecret)}};
    }

    // Builds the request by hand. The path is the target up to the question mark; without one,
    // find gives npos and substr keeps the whole target. The route's handler is empty and the
    // result of match unused: the match is made for what it records in the request. For
    // "/functions/v1/echo/sub/caminho" the pattern's groups are "echo" and "/sub/caminho".
    vb::Response call(const std::string& target, const std::string& body = "", const vb::HeaderMap& headers = {})
    {
        vb::Request req;
        req.method = "POST";
        req.target = target;
        req.path = target.substr(0, target.find('?'));
        req.headers = headers;
        req.body = body;
        vb::Router router;
        router.Post("/functions/v1/([^/]+)(/.*)?", {});
        router.match(req);
        vb::Response res;
        host->handle(req, res);
        return res;
    }

    fs::path root;
    // Declared ahead of the host, which is built from it, and so destroyed after it.
    vb::ServerContext ctx;
    std::unique_ptr<vb::FunctionHost> host;
};

TEST_F(FunctionHostTest, ForwardsTheRequestAndSetsThePlatformVariables)
{
    vb::HeaderMap headers = signedIn();
    // Taken while the map holds a single entry; after the insert below, begin() could be another
    // header.
    const std::string authorization = headers.begin()->second;
    headers.insert({{"apikey", "chave"}, {"Content-Type", "application/json"}});
    const auto res = call("/functions/v1/echo/sub/caminho?x=1&y=dois", R"({"a":1})", headers);
    ASSERT_EQ(res.status, 201) << res.body;
    EXPECT_EQ(res.get_header_value("x-funcao"), "eco");
    const json body = json::parse(res.body);
    EXPECT_EQ(body["method"], "POST");
    // The "/functions/v1" prefix is gone but the function's name stays, and the query arrives
    // unchanged.
    EXPECT_EQ(body["path"], "/echo/sub/caminho");
    EXPECT_EQ(body["query"], "?x=1&y=dois");
    EXPECT_EQ(body["body"], R"({"a":1})");
    EXPECT_EQ(body["authorization"], authorization);
    EXPECT_EQ(body["apikey"], "chave");
    EXPECT_EQ(body["supabaseUrl"], "https://localhost:54999");
    EXPECT_EQ(body["anon"], "anon-key");
    EXPECT_EQ(body["service"], "service-key");
    const std::string dbUrl = body["dbUrl"];
    // Finding the text at position 0 means the URL starts with it. The password between this part
    // and the "@" is left unchecked.
    EXPECT_EQ(dbUrl.rfind("postgresql://postgres:", 0), 0u) << dbUrl;
    EXPECT_NE(dbUrl.find("@127.0.0.1:54998/vantiro"), std::string::npos) << dbUrl;
}

TEST_F(FunctionHostTest, SettingsFileReachesFunctionsWithoutOverridingThePlatform)
{
    const fs::path file = ctx.cfg.functionsEnvPath();
    fs::create_directories(file.parent_path());
    // One line of the seven survives. The value is cut at the first "=", so "abc=def " keeps its
    // second "=" and its trailing space but loses the carriage return. The comment, the blank
    // line, the line without "=", the lowercase name and the two names the platform keeps for
    // itself are dropped.
    std::ofstream(file) << "# chaves dos provedores\n\nPROVEDOR_CHAVE=abc=def \r\nSUPABASE_URL=https://outro\n"
                           "linha solta\nminuscula=1\nDENO_DIR=/tmp\n";
    // Opened to everyone on purpose: reading the settings must narrow the file to reading and
    // writing by its owner, as checked below.
    fs::permissions(file, fs::perms::all);

    const auto settings = vb::readFunctionSettings(file);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0], (std::pair<std::string, std::string>{"PROVEDOR_CHAVE", "abc=def "}));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(vb::readFunctionSettings(root / "nao-existe.env").empty());

    auto res = call("/functions/v1/echo", "", signedIn());
    ASSERT_EQ(res.status, 201) << res.body;
    json body = json::parse(res.body);
    EXPECT_EQ(body["chave"], "abc=def ");
    EXPECT_EQ(body["supabaseUrl"], "https://localhost:54999");
    EXPECT_TRUE(body["extra"].is_null());

    // A change is seen by the next call, without restarting the server.
    std::ofstream(file) << "PROVEDOR_CHAVE=nova\nOUTRA=sim\n";
    // Moves the time two seconds on, so the rewrite shows a later time even when both writes fall
    // within one tick of the file system's clock.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
    res = call("/functions/v1/echo", "", signedIn());
    ASSERT_EQ(res.status, 201) << res.body;
    body = json::parse(res.body);
    EXPECT_EQ(body["chave"], "nova");
    EXPECT_EQ(body["extra"], "sim");
}

TEST_F(FunctionHostTest, ChecksTheJwtUnlessConfigTomlOpensTheFunction)
{
    EXPECT_EQ(vb::functionsWithoutJwt(root / "config.toml"), std::set<std::string>{"aberta"});
    EXPECT_TRUE(vb::functionsWithoutJwt(root / "nao-existe.toml").empty());

    // Claims a powerful role but is signed with another secret, so the signature alone must get it
    // refused.
    const std::string forged = vb::signJwt({{"role", "service_role"}}, "outro segredo");
    for (const vb::HeaderMap& headers : {vb::HeaderMap{}, vb::HeaderMap{{"Authorization", "Bearer " + forged}},
                                         vb::HeaderMap{{"Authorization", "Basic abc"}}}) {
        const auto res = call("/functions/v1/echo", "", headers);
        EXPECT_EQ(res.status, 401) << res.body;
        // The default is an empty string, so a missing message fails just as an empty one does.
        EXPECT_EQ(json::parse(res.body, nullptr, false).value("message", "").empty(), false) << res.body;
    }
    auto res = call("/functions/v1/aberta");
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, "aberta");
}

// The status tells the two failures apart: 503 when the function never came up, 502 when it died
// with a request in hand.
TEST_F(FunctionHostTest, BootFailureAndCrashAnswerJsonErrors)
{
    auto res = call("/functions/v1/quebra-na-carga", "", signedIn());
    EXPECT_EQ(res.status, 503);
    EXPECT_TRUE(json::parse(res.body, nullptr, false).contains("message")) << res.body;

    res = call("/functions/v1/sai", "", signedIn());
    EXPECT_EQ(res.status, 502);
    EXPECT_TRUE(json::parse(res.body, nullptr, false).contains("message")) << res.body;

    // The others are unaffected, and a crashed function starts again on the next call.
    EXPECT_EQ(call("/functions/v1/echo", "", signedIn()).status, 201);
    EXPECT_EQ(call("/functions/v1/sai", "", signedIn()).status, 502);
}

// A function that takes long to start holds up only its own calls: no lock of the host is held across a start.
TEST_F(FunctionHostTest, OneFunctionStartingLeavesTheOthersServed)
{
    // It serves only once the test lets it, by creating a file beside it.
    write("lenta", R"TS(const pronto = new URL("./pronto", import.meta.url);
while (true) {
  try {
    await Deno.stat(pronto);
    break;
  } catch {
    await new Promise((r) => setTimeout(r, 25));
  }
}
Deno.serve(() => new Response("lenta"));
)TS");
    // Atomic because the main thread reads it while the other may be writing. The response itself
    // is a plain object and is read after the join.
    std::atomic<bool> lentaAnswered{false};
    vb::Response lenta;
    // Until the join, checks must be EXPECT: an ASSERT would return from the test and destroy a
    // joinable thread, which ends the whole program.
    std::thread starting([&] {
        lenta = call("/functions/v1/lenta", "", signedIn());
        lentaAnswered = true;
    });
    EXPECT_EQ(call("/functions/v1/echo", "", signedIn()).status, 201);
    EXPECT_EQ(call("/functions/v1/aberta").status, 200);
    // Must come before the file is created, since from then on the slow function is free to
    // answer.
    EXPECT_FALSE(lentaAnswered.load()) << "the slow function answered before it was let start";
    // The function looks for the file's existence every 25 ms; its content does not matter.
    std::ofstream(ctx.cfg.functionsDir / "lenta" / "pronto") << "1";
    starting.join();
    EXPECT_EQ(lenta.status, 200) << lenta.body;
    EXPECT_EQ(lenta.body, "lenta");
}

// No token is sent, so 404 instead of 401 also shows that the name is judged before the JWT.
TEST_F(FunctionHostTest, NamesOutsideTheFunctionsFolderAnswer404)
{
    fs::create_directories(ctx.cfg.functionsDir / "sem-index");
    for (const char* target : {"/functions/v1/nao-existe", "/functions/v1/sem-index", "/functions/v1/..",
                               "/functions/v1/ECHO", "/functions/v1/e.cho"}) {
        SCOPED_TRACE(target);
        const auto res = call(target);
        EXPECT_EQ(res.status, 404);
        EXPECT_TRUE(json::parse(res.body, nullptr, false).is_object()) << res.body;
    }
}

// The application's functions when their call back to the server cannot be made (nothing listens on the server's
// socket): the server is unavailable, said in Portuguese, never the caller's session expired.
TEST_F(FunctionHostTest, CallBackThatCannotBeMadeAnswersServerUnavailable)
{
    const fs::path functions = fs::path(vb::sourceDir()) / "supabase/functions";
    for (const char* folder : {"_shared", "whoami", "cancelar-exclusao-conta", "solicitar-exclusao-conta",
                               "criar-funcionario", "resetar-senha-funcionario", "google-address"})
        fs::copy(functions / folder, ctx.cfg.functionsDir / folder, fs::copy_options::recursive);
    // Nothing creates a socket at this path, so a function's connection to it fails.
    ctx.functionsSocket = root / "servidor.sock";
    const std::pair<const char*, const char*> cases[] = {
        {"whoami", "{}"},
        {"cancelar-exclusao-conta", R"({"solicitacao_id":"00000000-0000-0000-0000-000000000000"})"},
        {"solicitar-exclusao-conta", "{}"},
        {"criar-funcionario", R"({"nome":"Ana","email":"ana@exemplo.com.br"})"},
        {"resetar-senha-funcionario", "{}"},
        {"google-address", R"({"action":"search","input":"rua das flores"})"},
    };
    // Signed with the right secret and carrying a user id, so the request passes the host's check
    // and reaches the function.
    const vb::HeaderMap session = {
        {"Authorization", "Bearer " + vb::signJwt({{"role", "authenticated"},
                                                   {"sub", "00000000-0000-0000-0000-000000000001"},
                                                   {"exp", vb::nowSeconds() + 600}},
                                                  ctx.jwtSecret)},
        {"Content-Type", "application/json"}};
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        const auto res = call(std::string("/functions/v1/") + name, body, session);
        EXPECT_EQ(res.status, 503) << res.body;
        // A function that fails to boot answers 503 too, so this text is what proves the function
        // ran and gave the answer itself.
        EXPECT_EQ(json::parse(res.body, nullptr, false).value("error", ""),
                  "O servidor está indisponível no momento. Tente novamente em instantes.")
            << res.body;
    }
}

// A data folder too long for a socket's path: every start finds the one short folder the first made for it, instead of
// leaving one more behind.
TEST(FunctionsSocket, ALongDataFolderReusesOneShortFolder)
{
    const fs::path root = fs::temp_directory_path() / ("vantiro-fn-" + vb::randomHex(6));
    vb::Config cfg;
    // 120 characters in one folder name already exceed sun_path, which holds 108 bytes on Linux.
    cfg.dataDir = root / std::string(120, 'd');
    const fs::path first = vb::functionsSocketPath(cfg);
    const fs::path second = vb::functionsSocketPath(cfg);
    // Strictly less, to leave room for the terminating null.
    EXPECT_LT(first.string().size(), sizeof(sockaddr_un::sun_path));
    EXPECT_EQ(first.parent_path(), second.parent_path());
    EXPECT_EQ(fs::status(first.parent_path()).permissions(), fs::perms::owner_all);
    fs::remove_all(first.parent_path());
    // Does nothing when both paths share a folder, and cleans up the second one when the check
    // above has failed.
    fs::remove_all(second.parent_path());
    fs::remove_all(root);
}

} // namespace
