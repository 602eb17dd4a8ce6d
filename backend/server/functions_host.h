#pragma once

#include "server.h"

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <functional>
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

    // Answers res and says so when the gateway refuses the call (no such function, a token it refuses); known
    // from the header block alone.
    bool refuses(const Request& req, Response& res) const;
    // What a call's body may be, before any of it is read: a function that needs a token takes one only from a
    // signed-in user or the service role; the open ones (the login screen's requests) a few kB from anyone.
    BodyGrant bodyGrant(const Request& req, Response& res) const;
    // The call as work that answers later on an I/O thread; nullptr when res is answered already (no such
    // function, a token the gateway refuses).
    std::shared_ptr<AsyncWork> call(const Request& req, Response& res);
    // The same, waiting here for the answer.
    void handle(const Request& req, Response& res);
    void stopAll();

    // Calls ready on ex with the port of the function's worker, or with nothing and the reason. A worker not
    // running is started once, however many calls wait for it, and no other function waits for that start.
    using PortReady = std::function<void(std::optional<int> port, const std::string& error)>;
    void withPort(const std::string& name, boost::asio::any_io_executor ex, PortReady ready);
    // A call to it failed: the worker is started again on the next call if it has exited.
    void forget(const std::string& name);

private:
    struct Worker
    {
        pid_t pid = 0;
        int port = 0;
        std::filesystem::file_time_type settingsTime; // of functions.env when it started
    };
    struct Waiter
    {
        boost::asio::any_io_executor ex;
        PortReady ready;
    };
    struct Starting
    {
        Worker worker;
        std::vector<Waiter> waiters;
    };
    struct Probe;

    // Forks the worker's Deno; its pid, or 0 with the reason in error.
    pid_t launch(const std::string& name, int port, std::string& error);
    void check(const std::shared_ptr<Probe>& probe);
    // The start ended: every call waiting for it goes on, on its own thread.
    void started(const std::string& name, bool ok, const std::string& error);
    void reapDying(); // with m_mutex held
    std::filesystem::path bootstrapPath();

    const ServerContext& m_ctx;
    std::mutex m_mutex;
    std::map<std::string, Worker> m_workers;
    std::map<std::string, Starting> m_starting;
    std::vector<pid_t> m_dying; // told to stop (their settings changed), not yet reaped
    const std::set<std::string> m_withoutJwt;
    std::filesystem::path m_bootstrap;
    bool m_stopped = false; // under m_mutex: a stopped host starts no worker
};

} // namespace vb
