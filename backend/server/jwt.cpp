#include "jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace vb {

std::string base64UrlEncode(std::string_view data)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((data.size() * 4 + 2) / 3);
    unsigned bits = 0;
    int n = 0;
    for (unsigned char ch : data) {
        bits = (bits << 8) | ch;
        n += 8;
        while (n >= 6) {
            out += alphabet[(bits >> (n - 6)) & 63];
            n -= 6;
        }
    }
    if (n > 0)
        out += alphabet[(bits << (6 - n)) & 63];
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view data)
{
    std::string out;
    unsigned bits = 0;
    int n = 0;
    for (char c : data) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-' || c == '+') v = 62;
        else if (c == '_' || c == '/') v = 63;
        else if (c == '=') break;
        else return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(v);
        n += 6;
        if (n >= 8) {
            out += static_cast<char>((bits >> (n - 8)) & 0xff);
            n -= 8;
        }
    }
    return out;
}

std::string hmacSha256(std::string_view key, std::string_view data)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &len);
    return std::string(reinterpret_cast<char*>(mac), len);
}

std::string signJwt(const nlohmann::json& claims, const std::string& secret)
{
    const std::string head = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    const std::string body = base64UrlEncode(claims.dump());
    const std::string input = head + "." + body;
    return input + "." + base64UrlEncode(hmacSha256(secret, input));
}

JwtResult verifyJwt(std::string_view token, const std::string& secret, long long now)
{
    JwtResult r;
    const auto d1 = token.find('.');
    const auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
    if (d1 == std::string_view::npos || d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) {
        r.error = JwtError::Malformed;
        return r;
    }
    auto header = base64UrlDecode(token.substr(0, d1));
    auto payload = base64UrlDecode(token.substr(d1 + 1, d2 - d1 - 1));
    auto sig = base64UrlDecode(token.substr(d2 + 1));
    if (!header || !payload || !sig) {
        r.error = JwtError::Malformed;
        return r;
    }
    nlohmann::json h, p;
    try {
        h = nlohmann::json::parse(*header);
        p = nlohmann::json::parse(*payload);
    } catch (...) {
        r.error = JwtError::Malformed;
        return r;
    }
    if (!h.is_object() || !p.is_object()) {
        r.error = JwtError::Malformed;
        return r;
    }
    if (h.value("alg", "") != "HS256") {
        r.error = JwtError::BadSignature;
        return r;
    }
    const std::string expected = hmacSha256(secret, token.substr(0, d2));
    if (expected.size() != sig->size() || CRYPTO_memcmp(expected.data(), sig->data(), expected.size()) != 0) {
        r.error = JwtError::BadSignature;
        return r;
    }
    if (p.contains("exp")) {
        if (!p["exp"].is_number() || p["exp"].get<double>() <= static_cast<double>(now)) {
            r.error = JwtError::Expired;
            return r;
        }
    }
    r.claims = std::move(p);
    return r;
}

Claims claimsFrom(const nlohmann::json& payload)
{
    Claims c;
    if (payload.contains("role") && payload["role"].is_string() && !payload["role"].get<std::string>().empty())
        c.role = payload["role"].get<std::string>();
    if (payload.contains("sub") && payload["sub"].is_string())
        c.sub = payload["sub"].get<std::string>();
    if (payload.contains("email") && payload["email"].is_string())
        c.email = payload["email"].get<std::string>();
    if (payload.contains("exp") && payload["exp"].is_number())
        c.exp = payload["exp"].get<long long>();
    c.json = payload.dump();
    return c;
}

} // namespace vb
