#pragma once

#include <string>
#include <vector>

// The Windows-only steps of the runner. Plain Win32 (no Qt), so a cross compiler can check this file.
namespace win32 {

// Attaches to the parent's console; without one, opens a console of its own only under a debugger.
void setUpConsole();
// COM for the main thread as a single-threaded apartment.
void initializeCom();
void uninitializeCom();
// The process's own command line split the Windows way, without the program path, each argument as UTF-8.
std::vector<std::string> commandLineArguments();
// Dark or light title bar after the user's "apps use light theme" setting; left alone when unreadable.
void applyTitleBarTheme(void* hwnd);
// Reacts to the messages the runner handles itself (the title bar follows colourisation changes).
// True when the message was taken care of.
bool handleNativeMessage(void* msg);

} // namespace win32
