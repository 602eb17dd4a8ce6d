/*
 * Checks object names and bucket ids against the rules for path parts and writes string lists as
 * PostgreSQL array literals; the functions share no state.
 */
#include "storage_paths.h"

namespace vb {

std::optional<std::string> normaliseObjectName(std::string_view name)
{
    if (name.empty() || name.size() > 1024 || name.front() == '/')
        return std::nullopt;
    // Each pass takes the text between two slashes, so "a/b" passes while "a//b" and "a/" fail on
    // their empty segment.
    size_t start = 0;
    while (true) {
        const size_t end = name.find('/', start);
        const std::string_view seg =
            name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (seg.empty() || seg == "." || seg == "..")
            return std::nullopt;
        // Read as unsigned, the bytes of UTF-8 letters are 0x80 or more and pass; a signed char
        // could make them negative and refuse them.
        for (unsigned char c : seg)
            if (c < 0x20 || c == 0x7f || c == '\\')
                return std::nullopt;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return std::string(name);
}

bool isValidBucketId(std::string_view id)
{
    if (id.empty() || id.size() > 100 || id == "." || id == "..")
        return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

std::string pgTextArray(const std::vector<std::string>& values)
{
    std::string out = "{";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        // Quoting keeps commas, braces and the word NULL inside a value as plain text.
        out += '"';
        for (char c : values[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

} // namespace vb
