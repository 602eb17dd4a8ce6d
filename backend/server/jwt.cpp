/*
 * Signs and verifies HS256 tokens and turns a verified payload into Claims. A request token is
 * first looked up in a cache shared by the process; on a miss it is split, decoded, compared with
 * a fresh HMAC and checked for expiry, and its claims are then cached. The HMAC context belongs to
 * one thread and needs no lock, while the cache has a reader-writer lock. The caller passes the
 * time, in the same unit as the token's exp.
 */
#include "jwt.h"

#include "json_body.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

namespace vb {

std::string base64UrlEncode(std::string_view data)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // The length without padding, rounded up: 1 byte needs (4 + 2) / 3 = 2 characters, 3 bytes
    // need 14 / 3 = 4.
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
    // Leftover bits are filled with zeros on the right. The byte 0x4D gives 19, "T", and leaves
    // the bits 01, which become 010000 = 16, "Q".
    if (n > 0)
        out += alphabet[(bits << (6 - n)) & 63];
    return out;
}

// Takes the URL-safe and the standard alphabet alike and ends at the first '='. Bits left over
// that do not fill a byte are dropped, and empty input gives an empty string, not nullopt.
std::optional<std::string> base64UrlDecode(std::string_view data)
{
    std::string out;
    unsigned bits = 0;
    int n = 0;
    for (char c : data) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-' || c == '+')
            v = 62;
        else if (c == '_' || c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(v);
        n += 6;
        if (n >= 8) {
            out += static_cast<char>((bits >> (n - 8)) & 0xff);
            n -= 8;
        }
    }
    return out;
}

namespace {

// One keyed HMAC context per thread, reset for each message: the digest lookup and key schedule are paid
// once per thread and key rather than on every token.
class HmacContext
{
public:
    HmacContext()
    {
        m_mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        m_ctx = m_mac ? EVP_MAC_CTX_new(m_mac) : nullptr;
        if (!m_ctx)
            throw std::runtime_error("HMAC is not available");
    }
    ~HmacContext()
    {
        EVP_MAC_CTX_free(m_ctx);
        EVP_MAC_free(m_mac);
    }
    HmacContext(const HmacContext&) = delete;
    HmacContext& operator=(const HmacContext&) = delete;

    std::string sign(std::string_view key, std::string_view data)
    {
        bool ok;
        // A different key needs a full init with the digest's name. The key is remembered so that
        // the next call with it can take the short way below.
        if (!m_keyed || key != m_key) {
            char digest[] = "SHA256";
            const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                         OSSL_PARAM_construct_end()};
            ok = EVP_MAC_init(m_ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params);
            m_key.assign(key);
            m_keyed = ok;
        } else {
            ok = EVP_MAC_init(m_ctx, nullptr, 0, nullptr); // same key: restart the message only
        }
        unsigned char mac[EVP_MAX_MD_SIZE];
        size_t len = 0;
        ok = ok && EVP_MAC_update(m_ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) &&
             EVP_MAC_final(m_ctx, mac, &len, sizeof mac);
        // After a failure the context's state is not relied on: clearing m_keyed makes the next
        // call do the full init again.
        if (!ok) {
            m_keyed = false;
            throw std::runtime_error("HMAC failed");
        }
        return std::string(reinterpret_cast<char*>(mac), len);
    }

private:
    EVP_MAC* m_mac = nullptr;
    EVP_MAC_CTX* m_ctx = nullptr;
    std::string m_key;
    bool m_keyed = false;
};

} // namespace

std::string hmacSha256(std::string_view key, std::string_view data)
{
    // sign() changes the context and takes no lock, so threads must not share one.
    thread_local HmacContext context;
    return context.sign(key, data);
}

std::string signJwt(const nlohmann::json& claims, const std::string& secret)
{
    // The signature covers the encoded text "head.body", not the JSON, so verifyJwt can sign the
    // token's own prefix without serialising anything again.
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
    // A token has exactly two dots: "a.b" and "a.b.c.d" are both Malformed. When the first dot is
    // missing, d2 takes over npos and no second search is made.
    if (d1 == std::string_view::npos || d2 == std::string_view::npos ||
        token.find('.', d2 + 1) != std::string_view::npos) {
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
    auto parsedHeader = parseJsonBody(*header);
    auto parsedPayload = parseJsonBody(*payload);
    if (!parsedHeader || !parsedPayload) {
        r.error = JwtError::Malformed;
        return r;
    }
    nlohmann::json h = std::move(*parsedHeader);
    nlohmann::json p = std::move(*parsedPayload);
    if (!h.is_object() || !p.is_object()) {
        r.error = JwtError::Malformed;
        return r;
    }
    if (h.value("alg", "") != "HS256") {
        r.error = JwtError::BadSignature;
        return r;
    }
    const std::string expected = hmacSha256(secret, token.substr(0, d2));
    // The sizes are compared first because CRYPTO_memcmp reads the same count from both sides. Its
    // time does not depend on where the bytes differ, so it tells nothing about how much of a
    // signature was right.
    if (expected.size() != sig->size() || CRYPTO_memcmp(expected.data(), sig->data(), expected.size()) != 0) {
        r.error = JwtError::BadSignature;
        return r;
    }
    // Looked at after the signature, so Expired is reported for tokens that were signed with this
    // secret. A token whose exp equals now has expired, an exp that is not a number counts as
    // expired, and a token without one does not expire.
    if (p.contains("exp")) {
        if (!p["exp"].is_number() || p["exp"].get<double>() <= static_cast<double>(now)) {
            r.error = JwtError::Expired;
            return r;
        }
    }
    r.claims = std::move(p);
    return r;
}

namespace {

// Maps a token's text to its claims and the secret that verified it. Lookups share the lock, and
// put() holds it alone.
class TokenCache
{
public:
    static constexpr size_t kMaxEntries = 20000;

    std::optional<Claims> find(const std::string& token, const std::string& secret, long long now)
    {
        std::shared_lock lock(m_mutex);
        const auto it = m_entries.find(token);
        // An entry made with another secret or past its expiry is a miss, but stays in the map
        // until put() replaces or removes it. An exp of 0 stands for no expiry.
        if (it == m_entries.end() || it->second.secret != secret ||
            (it->second.claims.exp && it->second.claims.exp <= now))
            return std::nullopt;
        return it->second.claims;
    }

    void put(const std::string& token, const std::string& secret, const Claims& claims, long long now)
    {
        std::unique_lock lock(m_mutex);
        // Expired entries are swept out first; the map is emptied only if that leaves it as full
        // as before.
        if (m_entries.size() >= kMaxEntries) {
            std::erase_if(m_entries, [&](const auto& e) { return e.second.claims.exp && e.second.claims.exp <= now; });
            if (m_entries.size() >= kMaxEntries)
                m_entries.clear(); // a flood of distinct valid tokens: start over rather than grow
        }
        m_entries.insert_or_assign(token, Entry{secret, claims});
    }

private:
    struct Entry
    {
        std::string secret;
        Claims claims;
    };
    std::shared_mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace

VerifiedToken verifyRequestToken(const std::string& token, const std::string& secret, long long now)
{
    static TokenCache cache;
    VerifiedToken out;
    if ((out.claims = cache.find(token, secret, now)))
        return out;
    // Refused tokens are not cached, so sending one again costs the whole check again.
    const auto r = verifyJwt(token, secret, now);
    out.error = r.error;
    if (r.error != JwtError::None)
        return out;
    out.claims = claimsFrom(r.claims);
    cache.put(token, secret, *out.claims, now);
    return out;
}

// A field that is missing or of the wrong type is skipped and keeps the default of Claims; the
// whole payload still goes into json.
Claims claimsFrom(const nlohmann::json& payload)
{
    Claims c;
    if (payload.contains("role") && payload["role"].is_string() && !payload["role"].get<std::string>().empty())
        c.role = payload["role"].get<std::string>();
    if (payload.contains("sub") && payload["sub"].is_string())
        c.sub = payload["sub"].get<std::string>();
    if (payload.contains("email") && payload["email"].is_string())
        c.email = payload["email"].get<std::string>();
    if (payload.contains("exp") && payload["exp"].is_number()) {
        const double exp = payload["exp"].get<double>();
        // Converting a double beyond the range of long long is undefined, so 9e18 and above become
        // 0, no expiry. Values under 1 become 1, since 0 would read as no expiry. A fraction is
        // cut: 1000.5 is kept as 1000, so at 1000 the cache misses and the full check decides.
        c.exp = exp >= 9e18 ? 0 : exp < 1 ? 1 : static_cast<long long>(exp);
    }
    c.json = payload.dump();
    return c;
}

} // namespace vb
