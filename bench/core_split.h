#pragma once

// Keeps the load generator off the cores of the server and database it measures. The application's desktops are
// other computers: their requests reach the server through the network card, not as wake-ups sent from a core the
// server could have used. On one machine, giving the HTTP clients cores of their own models that.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu_use.h"

namespace bench {

// "6-7" or "3,5" → those core numbers; empty for none.
inline std::vector<int> parseCores(const std::string& text)
{
    std::vector<int> out;
    size_t start = 0;
    while (start < text.size()) {
        const auto comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto dash = part.find('-');
        const int from = std::stoi(part.substr(0, dash));
        const int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
        for (int c = from; c <= to; ++c)
            out.push_back(c);
        start = comma == std::string::npos ? text.size() : comma + 1;
    }
    return out;
}

inline cpu_set_t coreSet(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cores)
        CPU_SET(c, &set);
    return set;
}

// Every core this process may use but these: a bench started under taskset leaves the cores outside it alone.
inline std::vector<int> otherCores(const std::vector<int>& cores)
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    const bool known = ::sched_getaffinity(0, sizeof mine, &mine) == 0;
    std::vector<int> out;
    for (int c = 0; c < CPU_SETSIZE && c < static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)); ++c)
        if ((!known || CPU_ISSET(c, &mine)) && std::find(cores.begin(), cores.end(), c) == cores.end())
            out.push_back(c);
    return out;
}

// The calling thread only.
inline void pinThisThread(const std::vector<int>& cores)
{
    if (cores.empty())
        return;
    const cpu_set_t set = coreSet(cores);
    ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

// Every thread of these processes.
inline void pinProcesses(const std::vector<long>& pids, const std::vector<int>& cores)
{
    const cpu_set_t set = coreSet(cores);
    std::error_code ec;
    for (const long p : pids)
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(p) + "/task", ec))
            ::sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())), sizeof set, &set);
}

// For as long as it lives, the server and the database (the postmaster and its backends: a new one inherits the
// postmaster's cores) run only on `cores`; then on the server's cores from before, since the fixture may serve
// other runs.
// Does nothing when `cores` is empty.
class ServerOnCores
{
public:
    ServerOnCores(long serverPid, long postmasterPid, const std::vector<int>& cores)
        : m_server(serverPid), m_postmaster(postmasterPid), m_active(!cores.empty())
    {
        if (!m_active)
            return;
        cpu_set_t before;
        CPU_ZERO(&before);
        if (::sched_getaffinity(static_cast<pid_t>(serverPid), sizeof before, &before) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &before))
                    m_before.push_back(c);
        pinProcesses(pids(), cores);
    }
    ~ServerOnCores()
    {
        if (m_active)
            pinProcesses(pids(), m_before.empty() ? otherCores({}) : m_before);
    }
    ServerOnCores(const ServerOnCores&) = delete;
    ServerOnCores& operator=(const ServerOnCores&) = delete;

private:
    // Looked up each time: backends come and go.
    std::vector<long> pids() const
    {
        std::vector<long> out;
        if (m_server > 0)
            out.push_back(m_server);
        if (m_postmaster > 0) {
            out.push_back(m_postmaster);
            for (const long child : childPids(m_postmaster))
                out.push_back(child);
        }
        return out;
    }

    long m_server;
    long m_postmaster;
    bool m_active;
    std::vector<int> m_before; // the server's cores when it was moved
};

} // namespace bench
