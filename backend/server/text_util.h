// Small text helpers the backend's files share.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace vb {

// `s` without its leading and trailing characters of `blanks`.
inline std::string trim(std::string_view s, std::string_view blanks = " \t\r\n")
{
    const auto b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

// ASCII lower case: the e-mail addresses, header and keyword names it is used on compare that way.
inline std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace vb
