// Which route takes a decoded path, and what it captures: a literal start with "(.*)" is matched without the
// regular expression, and must take exactly what the expression takes.
#include "http.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* method;
    std::string path;
    const char* route; // the route's pattern, nullptr when none takes the path
    std::vector<std::string> captures;
};

TEST(Router, TakesWhatItsPatternsTake)
{
    vb::Router router;
    const auto add = [&](const char* method, const char* pattern) {
        router.add(method, pattern, [pattern](const vb::Request&, vb::Response& res) { res.body = pattern; });
    };
    add("GET", "/health");
    add("GET", R"(/rest/v1/(.*))");
    add("POST", R"(/rest/v1/(.*))");
    add("GET", "/storage/v1/object/([^/]+)/(.+)");
    const Case cases[] = {
        {"GET", "/rest/v1/clientes", R"(/rest/v1/(.*))", {"/rest/v1/clientes", "clientes"}},
        {"HEAD", "/rest/v1/clientes", R"(/rest/v1/(.*))", {"/rest/v1/clientes", "clientes"}},
        {"POST", "/rest/v1/rpc/soma", R"(/rest/v1/(.*))", {"/rest/v1/rpc/soma", "rpc/soma"}},
        {"GET", "/rest/v1/", R"(/rest/v1/(.*))", {"/rest/v1/", ""}},
        {"GET", "/rest/v1/ordens ç", R"(/rest/v1/(.*))", {"/rest/v1/ordens ç", "ordens ç"}},
        // A dot takes no line end: a decoded %0A or %0D leaves the path to no route.
        {"GET", "/rest/v1/a\nb", nullptr, {}},
        {"GET", "/rest/v1/a\r", nullptr, {}},
        {"DELETE", "/rest/v1/clientes", nullptr, {}},
        {"GET", "/rest/v2/clientes", nullptr, {}},
        {"GET", "/rest/v1", nullptr, {}},
        {"GET", "/health", "/health", {"/health"}},
        {"GET", "/healthz", nullptr, {}},
        {"GET",
         "/storage/v1/object/fotos/a/b.png",
         "/storage/v1/object/([^/]+)/(.+)",
         {"/storage/v1/object/fotos/a/b.png", "fotos", "a/b.png"}},
        {"GET", "/storage/v1/object/fotos/", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        vb::Request req;
        req.method = c.method;
        req.path = c.path;
        const auto* route = router.match(req);
        if (!c.route) {
            EXPECT_EQ(route, nullptr);
            continue;
        }
        ASSERT_NE(route, nullptr);
        vb::Response res;
        route->handler(req, res);
        EXPECT_EQ(res.body, c.route);
        EXPECT_EQ(std::vector<std::string>(req.matches.begin(), req.matches.end()), c.captures);
    }
}

} // namespace
