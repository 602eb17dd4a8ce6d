// Requests an attacker would send: each gets a client error (never a crash or a 500 with internals), and the
// server keeps answering afterwards.
#include "company_factory.h"
#include "http_client.h"

#include <gtest/gtest.h>

namespace {

std::string repeat(const std::string& s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

struct Hostile
{
    const char* name;
    std::string method;
    std::string path;
    std::string body;
    int status;
};

class HostileRequest : public testing::TestWithParam<Hostile>
{
};

TEST_P(HostileRequest, IsRefusedAndTheServerStaysUp)
{
    const auto& c = GetParam();
    // A signed-in user's: a body of a caller the server does not know is never read.
    static const std::string token = vt::createCompany().admin.signIn();
    vt::Http http;
    auto r = http.send(c.method, c.path, c.body, "application/json", vt::userHeaders(token));
    EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
    // Whatever went wrong, the answer names no internal exception.
    EXPECT_EQ(r.body.find("type_must_be"), std::string::npos) << r.body.substr(0, 300);
    EXPECT_EQ(r.body.find("[json.exception"), std::string::npos) << r.body.substr(0, 300);
    EXPECT_EQ(vt::Http().get("/health").status, 200);
}

std::vector<Hostile> hostileRequests()
{
    const std::string deepSelect = repeat("a(", 9) + "id" + repeat(")", 9);
    return {
        {"deep_arrays", "POST", "/rest/v1/clientes", repeat("[", 150000), 400},
        {"deep_objects", "POST", "/rest/v1/clientes", repeat("{\"a\":", 150000), 400},
        {"deep_closed_arrays", "POST", "/rest/v1/clientes", repeat("[", 100) + repeat("]", 100), 400},
        {"deep_rpc_body", "POST", "/rest/v1/rpc/hoje_local", "{\"a\":" + repeat("[", 150000), 400},
        {"deep_patch_body", "PATCH", "/rest/v1/clientes?id=eq.x", repeat("{\"a\":", 70) + "1" + repeat("}", 70), 400},
        {"embeds_nine_levels", "GET", "/rest/v1/clientes?select=" + deepSelect, "", 400},
        // As deep as a request target of the HTTP layer's size allows.
        {"embeds_3000_levels", "GET", "/rest/v1/clientes?select=" + repeat("a(", 3000), "", 400},
        {"logic_2000_levels", "GET", "/rest/v1/clientes?or=" + repeat("(or", 2000) + "(a.eq.1)", "", 400},
        {"invalid_utf8_column", "GET", "/rest/v1/clientes?select=%C3%28", "", 400},
        {"invalid_utf8_filter_column", "GET", "/rest/v1/clientes?%FF%FE=eq.1", "", 400},
        {"invalid_utf8_table", "GET", "/rest/v1/client%C0%AFes", "", 400},
        {"list_prefix_number", "POST", "/storage/v1/object/list/qualquer", R"({"prefix":1})", 400},
        {"list_limit_text", "POST", "/storage/v1/object/list/qualquer", R"({"prefix":"","limit":"cem"})", 400},
        // Numbers with no long long value: bounded before they become one.
        {"list_limit_past_long_long", "POST", "/storage/v1/object/list/qualquer",
         R"({"prefix":"","limit":1e300,"offset":-1e300})", 200},
        {"list_offset_past_long_long", "POST", "/storage/v1/object/list/qualquer",
         R"({"prefix":"","offset":18446744073709551615})", 200},
        {"list_sort_order_number", "POST", "/storage/v1/object/list/qualquer", R"({"sortBy":{"order":1}})", 400},
        {"list_deep_body", "POST", "/storage/v1/object/list/qualquer", repeat("[", 150000), 400},
        {"sign_expires_object", "POST", "/storage/v1/object/sign/qualquer/a.txt", R"({"expiresIn":{"s":1}})", 400},
        {"sign_many_paths_text", "POST", "/storage/v1/object/sign/qualquer", R"({"expiresIn":60,"paths":"a"})", 400},
        {"bucket_id_number", "POST", "/storage/v1/bucket", R"({"id":7,"public":"sim"})", 400},
        // Within the few kB a sign-in may send.
        {"auth_deep_body", "POST", "/auth/v1/token?grant_type=password", repeat("[", 8000), 400},
        {"auth_body_past_a_sign_in", "POST", "/auth/v1/token?grant_type=password", repeat("[", 150000), 413},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, HostileRequest, testing::ValuesIn(hostileRequests()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
