#pragma once

#include <string>
#include <string_view>

// Rules of the runner that hold on every platform, kept free of Qt and Win32 so both sides share them.
namespace runner {

struct WindowRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Origin and size given for 96 DPI, scaled to the monitor's DPI and truncated toward zero.
WindowRect scaleForDpi(const WindowRect& logical, unsigned dpi);

// One command-line argument as UTF-8; text that is not valid UTF-16 (an unpaired surrogate) becomes an
// empty string, which keeps its place among the arguments.
std::string utf16ToUtf8(std::u16string_view text);

} // namespace runner
