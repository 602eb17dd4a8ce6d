/*
 * Writes timestamped lines to stderr when their level reaches a threshold shared by the process.
 * The threshold is an atomic read without the lock, and a mutex covers just the write and flush,
 * so a dropped line costs little.
 */
#include "log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace vb {

namespace {

// An unset variable, and an unknown or differently cased value such as "DEBUG", gives Info.
LogLevel levelFromEnvironment()
{
    const char* v = std::getenv("VANTIRO_LOG_LEVEL");
    const std::string s = v ? v : "";
    if (s == "debug")
        return LogLevel::Debug;
    if (s == "warning")
        return LogLevel::Warning;
    if (s == "error")
        return LogLevel::Error;
    return LogLevel::Info;
}

std::atomic<int>& threshold()
{
    // The environment is read once, at the first use; setLogLevel replaces the value after that.
    static std::atomic<int> level{static_cast<int>(levelFromEnvironment())};
    return level;
}

const char* name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "";
}

} // namespace

void setLogLevel(LogLevel level)
{
    threshold() = static_cast<int>(level);
}

bool logEnabled(LogLevel level)
{
    return static_cast<int>(level) >= threshold();
}

void logMessage(LogLevel level, std::string_view message)
{
    if (!logEnabled(level))
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // gmtime_r fills the caller's own tm, where gmtime would share one buffer between threads.
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // One write per line so lines from several threads never interleave.
    const std::string line = std::string(stamp) + " " + name(level) + " " + std::string(message) + "\n";
    static std::mutex mutex;
    std::lock_guard g(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace vb
