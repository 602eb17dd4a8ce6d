#pragma once

#include "pg.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vb {

std::string base64UrlEncode(std::string_view data);
std::optional<std::string> base64UrlDecode(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);

// HS256 only; any other algorithm (including "none") is refused.
std::string signJwt(const nlohmann::json& claims, const std::string& secret);

enum class JwtError { None, Malformed, BadSignature, Expired };

struct JwtResult
{
    JwtError error = JwtError::None;
    nlohmann::json claims;
};

JwtResult verifyJwt(std::string_view token, const std::string& secret, long long now);

// verifyJwt for request tokens, turned into Claims. Tokens that verified are kept (bounded) until they expire,
// so a client sending the same token again costs a lookup instead of a signature check and two JSON parses.
struct VerifiedToken
{
    JwtError error = JwtError::None;
    std::optional<Claims> claims; // set when error is None
};
VerifiedToken verifyRequestToken(const std::string& token, const std::string& secret, long long now);

// Claims for a verified payload; a payload without a role runs as anon.
Claims claimsFrom(const nlohmann::json& payload);

} // namespace vb
