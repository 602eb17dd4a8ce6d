#pragma once

// The shell's own module screens (home panel, updates, form settings, document settings), registered like
// any business module's from the list in app/app_modules.h.
void registerShellPages();
