#pragma once

#include "server.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vb {

// A port on 127.0.0.1 that nothing listens on at the moment; 0 when none could be found.
int freeLoopbackPort();

// supabase/config.toml, beside the functions folder.
std::filesystem::path functionsConfigFile(const Config& cfg);

// Function names are folder names under the functions folder: [a-z0-9_-]+.
bool isValidFunctionName(std::string_view name);

// The Deno binary: the configured one, else the one npm installed beside the sources, else PATH.
std::filesystem::path findDeno(const Config& cfg);

// One Deno process per edge function, started on its first call on a free loopback port and
// stopped with the server; requests are forwarded to it with the caller's headers. Like the hosted gateway,
// it answers 401 without a valid JWT unless config.toml declares the function `verify_jwt = false`.
// The settings file's entries a function may see: well-formed names only, never the platform's own.
std::vector<std::pair<std::string, std::string>> readFunctionSettings(const std::filesystem::path& file);

class FunctionHost
{
public:
    explicit FunctionHost(const ServerContext& ctx);
    ~FunctionHost();
    FunctionHost(const FunctionHost&) = delete;
    FunctionHost& operator=(const FunctionHost&) = delete;

    void handle(const Request& req, Response& res);
    void stopAll();

private:
    struct Worker
    {
        pid_t pid = 0;
        int port = 0;
        std::filesystem::file_time_type settingsTime; // of functions.env when it started
    };

    std::optional<int> portFor(const std::string& name, std::string& error);
    void forget(const std::string& name);
    std::filesystem::path bootstrapPath();

    const ServerContext& m_ctx;
    std::mutex m_mutex;
    std::map<std::string, Worker> m_workers;
    const std::set<std::string> m_withoutJwt;
    std::filesystem::path m_bootstrap;
    bool m_stopped = false; // under m_mutex: a stopped host starts no worker
};

} // namespace vb
