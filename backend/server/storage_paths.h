#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

// An object name that stays inside its bucket folder: relative, no empty, "." or ".." segment,
// no backslash, NUL or other control character. Returns the name to use, or nullopt to refuse it.
std::optional<std::string> normaliseObjectName(std::string_view name);

// Bucket ids also name a folder: letters, digits, "_", "-" and "." only, and never "." or "..".
bool isValidBucketId(std::string_view id);

// A text[] literal for binding a list as one parameter.
std::string pgTextArray(const std::vector<std::string>& values);

} // namespace vb
