// Limits that keep hostile input away from recursion and from the database, without a server.
#include "json_body.h"
#include "jwt.h"
#include "pg.h"
#include "rest_query.h"

#include <gtest/gtest.h>

using namespace vb;

namespace {

std::string repeat(const std::string& s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string nestedSelect(int levels)
{
    return repeat("a(", static_cast<size_t>(levels)) + "id" + repeat(")", static_cast<size_t>(levels));
}

std::string errorCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const RestError& e) {
        return std::to_string(e.status) + " " + e.code;
    }
    return "none";
}

} // namespace

TEST(JsonBody, NestingUpToTheLimitOnly)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"arrays_at_limit", repeat("[", 64) + repeat("]", 64), true},
        {"arrays_past_limit", repeat("[", 65) + repeat("]", 65), false},
        {"objects_at_limit", repeat("{\"a\":", 64) + "1" + repeat("}", 64), true},
        {"objects_past_limit", repeat("{\"a\":", 65) + "1" + repeat("}", 65), false},
        {"hostile_arrays", repeat("[", 150000), false},
        {"hostile_objects", repeat("{\"a\":", 150000), false},
        {"mixed_closed", repeat("[{\"k\":", 40) + "0" + repeat("}]", 40), false},
        {"trailing_garbage", "{\"a\":1} x", false},
        {"empty", "", false},
        {"flat_row", R"({"nome":"Ana","itens":[1,2,{"x":null}]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseJsonBody(c.text).has_value(), c.accepted);
    }
}

TEST(Utf8, WellFormedOnly)
{
    EXPECT_TRUE(isValidUtf8("nome"));
    EXPECT_TRUE(isValidUtf8("ação 😀"));
    for (const std::string bad : {"\xC3\x28", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(isValidUtf8("col" + bad));
    }
}

TEST(RestLimits, EmbedsNestAtMostEightLevels)
{
    EXPECT_EQ(parseSelect(nestedSelect(kMaxEmbedDepth)).size(), 1u);
    EXPECT_EQ(errorCode([] { parseSelect(nestedSelect(kMaxEmbedDepth + 1)); }), "400 PGRST100");
    // Far past the limit the parser stops at once instead of recursing.
    EXPECT_EQ(errorCode([] { parseSelect(repeat("a(", 150000)); }), "400 PGRST100");
    // Siblings do not add up to depth.
    EXPECT_EQ(parseSelect(repeat(nestedSelect(kMaxEmbedDepth) + ",", 20) + "id").size(), 21u);
}

TEST(RestLimits, LogicTreesNestAtMostSixteenLevels)
{
    const auto nested = [](int levels) {
        std::string s = "(a.eq.1)";
        for (int i = 1; i < levels; ++i)
            s = "(and" + s + ")";
        return s;
    };
    EXPECT_NO_THROW(parseLogic(false, false, nested(kMaxLogicDepth)));
    EXPECT_EQ(errorCode([&] { parseLogic(false, false, nested(kMaxLogicDepth + 1)); }), "400 PGRST100");
    EXPECT_EQ(errorCode([] { parseLogic(true, false, repeat("(or", 150000) + "(a.eq.1)"); }), "400 PGRST100");
}

TEST(Hmac, ReusedContextMatchesTheStandardVectors)
{
    const auto hex = [](const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    // RFC 4231, cases 2 and 1, alternating keys so the context is re-keyed and reused.
    const std::string key1(20, '\x0b');
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hex(hmacSha256("Jefe", "what do ya want for nothing?")),
                  "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        EXPECT_EQ(hex(hmacSha256(key1, "Hi There")),
                  "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
        EXPECT_EQ(hex(hmacSha256(key1, "Hi There")),
                  "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    }
}

TEST(RequestToken, VerifiedOnceThenServedUntilItExpires)
{
    const std::string secret = "segredo-de-teste-com-tamanho-suficiente-0123";
    const long long now = 2'000'000'000;
    const std::string token = signJwt({{"role", "authenticated"}, {"sub", "u1"}, {"exp", now + 60}}, secret);
    const auto first = verifyRequestToken(token, secret, now);
    ASSERT_TRUE(first.claims);
    EXPECT_EQ(first.claims->role, "authenticated");
    EXPECT_EQ(verifyRequestToken(token, secret, now + 1).claims->sub, "u1");
    // Cached or not, an expired token is refused, and so is the same token under another secret.
    EXPECT_EQ(verifyRequestToken(token, secret, now + 60).error, JwtError::Expired);
    EXPECT_EQ(verifyRequestToken(token, secret + "x", now).error, JwtError::BadSignature);
    EXPECT_FALSE(verifyRequestToken(token, secret + "x", now).claims);
}

TEST(DatabaseUnavailable, AnswersServiceUnavailableWithoutTheAddress)
{
    vb::PgPool pool("host=127.0.0.1 port=1 dbname=vantiro user=authenticator connect_timeout=2", 1);
    try {
        pool.acquire();
        FAIL() << "connected to a closed port";
    } catch (const PgError& e) {
        EXPECT_TRUE(isUnavailable(e.sqlstate)) << e.sqlstate;
        EXPECT_EQ(e.message.find("127.0.0.1"), std::string::npos) << e.message;
        EXPECT_EQ(e.message.find("port"), std::string::npos) << e.message;
        EXPECT_TRUE(e.detail.empty());
    }
    // Shutting down, refusing new connections, out of connections: all unavailable, never a 500.
    for (const char* state : {"57P01", "57P02", "57P03", "53300", "08006"})
        EXPECT_TRUE(isUnavailable(state)) << state;
    EXPECT_FALSE(isUnavailable("42501"));
}
