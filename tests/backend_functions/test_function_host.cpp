#include "functions_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The function host on its own, with functions of the test's making: forwarding, boot failures, crashes.
class FunctionHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("vantiro-fn-" + vb::randomHex(6));
        fs::create_directories(root / "tls");
        fs::copy_file("/etc/ssl/certs/ca-certificates.crt", root / "tls/ca.pem");
        ctx.cfg.dataDir = root;
        ctx.cfg.functionsDir = root / "functions";
        ctx.cfg.port = 54999;
        ctx.anonKey = "anon-key";
        ctx.serviceKey = "service-key";
        write("echo", R"TS(Deno.serve(async (req) => {
  const url = new URL(req.url);
  return Response.json({
    method: req.method, path: url.pathname, query: url.search, body: await req.text(),
    authorization: req.headers.get("authorization"), apikey: req.headers.get("apikey"),
    supabaseUrl: Deno.env.get("SUPABASE_URL"), anon: Deno.env.get("SUPABASE_ANON_KEY"),
    service: Deno.env.get("SUPABASE_SERVICE_ROLE_KEY"),
  }, { status: 201, headers: { "x-funcao": "eco" } });
});
)TS");
        write("quebra-na-carga", "throw new Error('falha ao carregar');\n");
        write("sai", "Deno.serve(() => { Deno.exit(3); });\n");
        host = std::make_unique<vb::FunctionHost>(ctx);
    }

    void TearDown() override
    {
        host.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void write(const std::string& name, const std::string& source)
    {
        fs::create_directories(ctx.cfg.functionsDir / name);
        std::ofstream(ctx.cfg.functionsDir / name / "index.ts") << source;
    }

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
    vb::ServerContext ctx;
    std::unique_ptr<vb::FunctionHost> host;
};

TEST_F(FunctionHostTest, ForwardsTheRequestAndSetsThePlatformVariables)
{
    const auto res = call("/functions/v1/echo/sub/caminho?x=1&y=dois", R"({"a":1})",
                          {{"Authorization", "Bearer abc"}, {"apikey", "chave"}, {"Content-Type", "application/json"}});
    ASSERT_EQ(res.status, 201) << res.body;
    EXPECT_EQ(res.get_header_value("x-funcao"), "eco");
    const json body = json::parse(res.body);
    EXPECT_EQ(body["method"], "POST");
    EXPECT_EQ(body["path"], "/echo/sub/caminho");
    EXPECT_EQ(body["query"], "?x=1&y=dois");
    EXPECT_EQ(body["body"], R"({"a":1})");
    EXPECT_EQ(body["authorization"], "Bearer abc");
    EXPECT_EQ(body["apikey"], "chave");
    EXPECT_EQ(body["supabaseUrl"], "https://localhost:54999");
    EXPECT_EQ(body["anon"], "anon-key");
    EXPECT_EQ(body["service"], "service-key");
}

TEST_F(FunctionHostTest, BootFailureAndCrashAnswerJsonErrors)
{
    auto res = call("/functions/v1/quebra-na-carga");
    EXPECT_EQ(res.status, 503);
    EXPECT_TRUE(json::parse(res.body, nullptr, false).contains("message")) << res.body;

    res = call("/functions/v1/sai");
    EXPECT_EQ(res.status, 502);
    EXPECT_TRUE(json::parse(res.body, nullptr, false).contains("message")) << res.body;

    // The others are unaffected, and a crashed function starts again on the next call.
    EXPECT_EQ(call("/functions/v1/echo").status, 201);
    EXPECT_EQ(call("/functions/v1/sai").status, 502);
}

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

} // namespace
