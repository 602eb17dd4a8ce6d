#pragma once

#include <QStringList>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <vector>

// CPU time of this thread: the machine may be shared, and waiting for a core is not the measured code's cost.
inline double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// One line of percentiles over the keystrokes measured.
inline void relatorio(const char* nome, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto pct = [&ms](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    std::printf("%-7s keystrokes=%zu  p50=%.2f ms  p99=%.2f ms  max=%.2f ms\n", nome, ms.size(), pct(0.50), pct(0.99),
                ms.back());
}

// The search texts of typing `t` one character at a time, then erasing it the same way.
inline QStringList digitarEApagar(const QString& t)
{
    QStringList passos;
    for (int i = 1; i <= t.size(); ++i)
        passos.append(t.left(i));
    for (int i = int(t.size()) - 1; i >= 0; --i)
        passos.append(t.left(i));
    return passos;
}
