#pragma once

#include <string_view>

namespace vb {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// One line on stderr: UTC time, level and message. Lines below the threshold are dropped; the threshold
// starts from VANTIRO_LOG_LEVEL (debug, info, warning, error; default info).
void logMessage(LogLevel level, std::string_view message);
void setLogLevel(LogLevel level);
bool logEnabled(LogLevel level);

inline void logDebug(std::string_view m)
{
    logMessage(LogLevel::Debug, m);
}
inline void logInfo(std::string_view m)
{
    logMessage(LogLevel::Info, m);
}
inline void logWarning(std::string_view m)
{
    logMessage(LogLevel::Warning, m);
}
inline void logError(std::string_view m)
{
    logMessage(LogLevel::Error, m);
}

} // namespace vb
