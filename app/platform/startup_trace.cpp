/*
 * Appends one line per start-up phase to the trace file, opening and closing it at each mark so
 * that finished lines do not wait in a buffer. The variable is read once, at first use.
 */
#include "startup_trace.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <fstream>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace StartupTrace {

namespace {

const QByteArray& traceFile()
{
    static const QByteArray path = qgetenv("VANTIRO_STARTUP_TRACE");
    return path;
}

long residentKib()
{
#ifdef Q_OS_LINUX
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // The second statm field counts pages: 2500 pages of 4096 bytes give 2500 * 4 = 10000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
#else
    return 0;
#endif
}

} // namespace

bool enabled()
{
    return !traceFile().isEmpty();
}

void mark(const char* phase)
{
    if (!enabled())
        return;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (FILE* f = std::fopen(traceFile().constData(), "a")) {
        std::fprintf(f, "%s %lld %ld\n", phase, static_cast<long long>(us), residentKib());
        std::fclose(f);
    }
}

} // namespace StartupTrace
