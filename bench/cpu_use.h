#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// CPU time (seconds, user + system) used so far by this program, by a server process and by a PostgreSQL cluster
// (the postmaster, its live children and those it has reaped). On a machine where client, server and database
// share the cores, CPU per request is what sets throughput, so the benchmarks report it beside the rates.
namespace bench {

struct CpuUse
{
    double self = 0;
    double server = 0;
    double db = 0;
    // Interrupts one core sent another, machine-wide: mostly wake-ups of a thread or process sleeping on another
    // core. In a virtual machine each costs far more than a wake-up on the waker's own core.
    double ipis = 0;
};

struct ProcStat
{
    long ppid = 0;
    double own = 0;      // utime + stime
    double children = 0; // cutime + cstime
};

inline bool readProcStat(long pid, ProcStat& out)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    const auto close = line.rfind(')'); // the command name may hold spaces and parentheses
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    long long v[15] = {};
    fields >> state;
    for (auto& x : v)
        fields >> x; // ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    out.ppid = static_cast<long>(v[0]);
    out.own = static_cast<double>(v[10] + v[11]) / tick;
    out.children = static_cast<double>(v[12] + v[13]) / tick;
    return true;
}

inline long readPid(const std::filesystem::path& file)
{
    std::ifstream in(file);
    long pid = 0;
    in >> pid;
    return pid;
}

// The live processes whose parent is `parent`.
inline std::vector<long> childPids(long parent)
{
    std::vector<long> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        ProcStat st;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
            readProcStat(std::stol(name), st) && st.ppid == parent)
            out.push_back(std::stol(name));
    }
    return out;
}

// Rescheduling and function-call interrupts (the two a remote wake-up sends) summed over every core.
inline double interCoreInterrupts()
{
    std::ifstream in("/proc/interrupts");
    std::string line;
    double total = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name != "RES:" && name != "CAL:")
            continue;
        long long n = 0;
        while (fields >> n)
            total += static_cast<double>(n);
    }
    return total;
}

inline CpuUse sampleCpu(long serverPid, long postmasterPid)
{
    CpuUse use;
    use.ipis = interCoreInterrupts();
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    use.self = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
               static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    ProcStat st;
    if (serverPid > 0 && readProcStat(serverPid, st))
        use.server = st.own;
    if (postmasterPid > 0 && readProcStat(postmasterPid, st)) {
        use.db = st.own + st.children;
        ProcStat child;
        for (const long pid : childPids(postmasterPid))
            if (readProcStat(pid, child))
                use.db += child.own;
    }
    return use;
}

} // namespace bench
