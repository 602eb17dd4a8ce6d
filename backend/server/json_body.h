#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace vb {

// Deepest nesting of arrays and objects a request body may have.
constexpr int kMaxJsonDepth = 64;

// Parses a request body; nullopt when it is not JSON or nests deeper than maxDepth. The depth is checked by
// a streaming pass before any value is built, so a hostile body never reaches nlohmann's recursive copies.
std::optional<nlohmann::json> parseJsonBody(std::string_view text, int maxDepth = kMaxJsonDepth);

// True when text is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view text);

} // namespace vb
