#pragma once

#include "test_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// `serve` of the shared test data in a child process, with settings of its own, handed the socket bound here (a
// port closed and bound again could be taken in between): the child's pid.
inline pid_t startServe(int listeningFd, int port, const std::vector<std::pair<std::string, std::string>>& settings)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::fcntl(listeningFd, F_SETFD, 0);
    ::setenv("VANTIRO_LISTEN_FD", std::to_string(listeningFd).c_str(), 1);
    ::setenv("VANTIRO_DATA_DIR", TestEnv::get().dataDir.c_str(), 1);
    ::setenv("VANTIRO_PORT", std::to_string(port).c_str(), 1);
    // The shared server sends the scheduled jobs' calls: one with settings of its own (functions unreachable, a
    // few seconds' life) would take some and fail them.
    ::setenv("VANTIRO_SEND_QUEUED_CALLS", "0", 1);
    for (const auto& [name, value] : settings)
        ::setenv(name.c_str(), value.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    ::execl(VANTIRO_BACKEND_BINARY, VANTIRO_BACKEND_BINARY, "serve", static_cast<char*>(nullptr));
    ::_exit(127);
}

} // namespace vt
