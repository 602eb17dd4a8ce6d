/*
 * Turns request text into JSON in two passes: a streaming one that builds nothing and gives up at
 * the first bracket past the depth limit, then the ordinary parse. A separate decoder checks bytes
 * for well-formed UTF-8. Bad input is answered with nullopt or false rather than an exception.
 */
#include "json_body.h"

namespace vb {

namespace {

// Counts nesting while the parser streams; refusing to go deeper stops the parse at once.
class DepthCheck : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit DepthCheck(int maxDepth) : m_max(maxDepth) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Returning false makes sax_parse stop and fail. With a limit of 64 the 64th open bracket
    // passes and the 65th does not.
    bool start_object(std::size_t) override { return ++m_depth <= m_max; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --m_depth, true; }
    bool start_array(std::size_t) override { return ++m_depth <= m_max; }
    bool end_array() override { return --m_depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int m_max;
    int m_depth = 0;
};

} // namespace

std::optional<nlohmann::json> parseJsonBody(std::string_view text, int maxDepth)
{
    DepthCheck check(maxDepth);
    if (!nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true))
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

bool isValidUtf8(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned cp;
        // C0 and C1 could start only overlong forms, so they are not lead bytes. The mask keeps
        // the payload bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text is refused.
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 decodes to
        // 0xD800, a surrogate.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

} // namespace vb
