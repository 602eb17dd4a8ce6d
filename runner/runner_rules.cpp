/*
 * Converts the runner's start-up values with plain arithmetic: a window rectangle to a monitor's
 * DPI, and UTF-16 text to UTF-8. Both functions keep no state.
 */
#include "runner_rules.h"

namespace runner {

WindowRect scaleForDpi(const WindowRect& logical, unsigned dpi)
{
    // At 120 DPI the scale is 1.25: x 10 becomes 12.5 and is stored as 12, width 1280 becomes
    // 1600.
    const double scale = static_cast<double>(dpi) / 96.0;
    return {static_cast<int>(logical.x * scale), static_cast<int>(logical.y * scale),
            static_cast<int>(logical.width * scale), static_cast<int>(logical.height * scale)};
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    // Enough for any input: one unit gives at most three bytes, and a surrogate pair gives four
    // for its two units.
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return {};
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return {};
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // U+00E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace runner
