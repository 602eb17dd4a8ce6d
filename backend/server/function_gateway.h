#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vb {

// The functions config.toml declares `verify_jwt = false` for ([functions.<name>] sections); every other
// function needs a valid JWT, as on the hosted gateway. A missing file declares nothing.
std::set<std::string> functionsWithoutJwt(const std::filesystem::path& configToml);

struct GatewayRefusal
{
    std::string code;
    std::string message;
};

// The hosted gateway's check of "Authorization: Bearer <jwt>": any role's token signed with our secret and not
// expired passes (anonymous key, service key, a user's session).
std::optional<GatewayRefusal> gatewayRefusal(std::string_view authorization, const std::string& secret, long long now);

} // namespace vb
