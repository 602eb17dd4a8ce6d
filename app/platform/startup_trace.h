#pragma once

// Start-up phases for bench/startup_bench: with VANTIRO_STARTUP_TRACE naming a file, each phase appends
// "<phase> <wall-clock microseconds> <resident KiB>" to it. Without the variable nothing is measured or written.
namespace StartupTrace {
bool enabled();
void mark(const char* phase);
} // namespace StartupTrace
