/*
 * Does the runner's Windows work through direct system calls: console, COM, command line and title
 * bar colour. The title bar is coloured once when asked, and again whenever a colourisation
 * message passes through the message handler, both by the same function. Nothing is remembered
 * between calls, so the theme setting is read afresh each time.
 */
#include "win32_platform.h"

#include "runner_rules.h"

#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace win32 {
namespace {

constexpr DWORD kImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE

void openConsole()
{
    // Fails when the process already has a console; the streams are then left as they are.
    if (::AllocConsole() == 0)
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    // Keeps the C++ streams in step with the C ones just reopened.
    std::ios::sync_with_stdio();
}

} // namespace

void setUpConsole()
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        openConsole();
}

void initializeCom()
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void uninitializeCom()
{
    ::CoUninitialize();
}

std::vector<std::string> commandLineArguments()
{
    std::vector<std::string> args;
    int argc = 0;
    // The array and its strings are one block, so a single LocalFree releases them, after the loop
    // has converted each argument.
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr)
        return args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view w(argv[i]);
        // wchar_t is UTF-16 on Windows.
        args.push_back(runner::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
    }
    ::LocalFree(argv);
    return args;
}

void applyTitleBarTheme(void* hwnd)
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS)
        return;
    // The setting says "light", so 0 means dark.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(static_cast<HWND>(hwnd), kImmersiveDarkMode, &dark, sizeof(dark));
}

bool handleNativeMessage(void* message)
{
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED) {
        applyTitleBarTheme(msg->hwnd);
        return true;
    }
    // Tells the caller the message was not one of its own.
    return false;
}

} // namespace win32
