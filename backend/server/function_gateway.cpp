/*
 * Decides whether a call to an edge function may pass without a signed-in token, and if not, why.
 * functionsWithoutJwt reads the exempt names from config.toml, and gatewayRefusal checks the
 * Authorization header for the rest. Neither keeps state.
 */
#include "function_gateway.h"
#include "jwt.h"
#include "text_util.h"

#include <fstream>

namespace vb {
namespace {

// Strips one pair of matching quotes; a lone or mismatched quote stays.
std::string unquote(std::string s)
{
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

} // namespace

std::set<std::string> functionsWithoutJwt(const std::filesystem::path& configToml)
{
    // Only the little TOML these sections use: [functions.<name>] headers and `key = value` lines.
    std::set<std::string> open;
    std::ifstream in(configToml);
    std::string line, function;
    while (std::getline(in, line)) {
        // A line with a double quote is left whole, as its '#' may be inside the string.
        if (const auto hash = line.find('#'); hash != std::string::npos && line.find('"') == std::string::npos)
            line.erase(hash);
        line = trim(line, " \t\r");
        if (line.empty())
            continue;
        if (line.front() == '[') {
            function.clear();
            // For "[functions.hello]" the bracket is at 16, so 15 characters are taken:
            // "functions.hello". Dropping the 10 of "functions." leaves "hello".
            const std::string header = trim(std::string_view(line).substr(1, line.find(']') - 1), " \t\r");
            if (header.rfind("functions.", 0) == 0)
                function = unquote(header.substr(10));
            continue;
        }
        const auto eq = line.find('=');
        if (function.empty() || eq == std::string::npos || trim(line.substr(0, eq), " \t\r") != "verify_jwt")
            continue;
        // The last verify_jwt of a function counts: a later value other than false withdraws the
        // exemption.
        if (trim(line.substr(eq + 1), " \t\r") == "false")
            open.insert(function);
        else
            open.erase(function);
    }
    return open;
}

std::optional<GatewayRefusal> gatewayRefusal(std::string_view authorization, const std::string& secret, long long now)
{
    const std::string h = trim(authorization, " \t\r");
    if (h.empty())
        return GatewayRefusal{"UNAUTHORIZED_NO_AUTH_HEADER", "Missing authorization header"};
    // "Bearer " is 7 characters, so a header no longer than that carries no token.
    if (h.size() <= 7 || (h.compare(0, 7, "Bearer ") != 0 && h.compare(0, 7, "bearer ") != 0))
        return GatewayRefusal{"UNAUTHORIZED_INVALID_JWT_FORMAT", "Invalid JWT"};
    switch (verifyJwt(trim(std::string_view(h).substr(7), " \t\r"), secret, now).error) {
    // An empty result means the call may pass.
    case JwtError::None:
        return std::nullopt;
    case JwtError::Expired:
        return GatewayRefusal{"UNAUTHORIZED_INVALID_JWT", "JWT has expired"};
    default:
        return GatewayRefusal{"UNAUTHORIZED_INVALID_JWT", "Invalid JWT"};
    }
}

} // namespace vb
