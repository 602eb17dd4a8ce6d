#include "function_gateway.h"
#include "functions_host.h"
#include "log.h"
#include "server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace vb {
namespace {

// Functions call Deno.serve() as on the hosted platform; locally we choose the loopback port.
constexpr const char* kBootstrap = R"TS(const port = Number(Deno.env.get("VANTIRO_FUNCTION_PORT"));
const entry = Deno.env.get("VANTIRO_FUNCTION_ENTRY")!;
const serve = Deno.serve.bind(Deno);
// deno-lint-ignore no-explicit-any
(Deno as any).serve = (...args: any[]) => {
  // deno-lint-ignore no-explicit-any
  let options: any = {};
  // deno-lint-ignore no-explicit-any
  let handler: any;
  if (typeof args[0] === "function") {
    handler = args[0];
  } else {
    options = args[0] ?? {};
    handler = args[1] ?? options.handler;
  }
  return serve({ ...options, handler, hostname: "127.0.0.1", port, onListen() {} });
};
await import(entry);
)TS";

bool isSettingName(const std::string& name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (const char c : name)
        if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// Names the host sets itself: a settings file cannot redirect a function to another backend or entry point.
bool isReservedSetting(const std::string& name)
{
    for (const char* prefix : {"SUPABASE_", "DENO_", "VANTIRO_FUNCTION_"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return name == "PATH" || name == "HOME" || name == "TMPDIR" || name == "LANG" || name == "NO_COLOR";
}

fs::file_time_type settingsTime(const fs::path& file)
{
    std::error_code ec;
    const auto t = fs::last_write_time(file, ec);
    return ec ? fs::file_time_type::min() : t;
}

bool portAccepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool exited(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

void sendFunctionError(Response& res, int status, const std::string& code, const std::string& message)
{
    sendJson(res, status, {{"code", code}, {"message", message}});
}

bool isHopByHop(const std::string& name)
{
    static const char* skip[] = {
        "connection", "keep-alive", "transfer-encoding", "content-length",      "host",
        "upgrade",    "te",         "trailer",           "proxy-authorization", "proxy-connection"};
    std::string lower(name);
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* s : skip)
        if (lower == s)
            return true;
    return false;
}

// Headers that claim the caller's address: the caller does not get to choose them.
bool isClientAddressHeader(const std::string& name)
{
    for (const char* h : {"x-forwarded-for", "x-real-ip", "forwarded"})
        if (strcasecmp(name.c_str(), h) == 0)
            return true;
    return false;
}

std::unique_ptr<FunctionHost> g_host;

// Plain HTTP to the function's worker on the loopback; nothing when it does not answer. Asynchronous so that the
// stream's time-outs hold: a blocking read waits for ever on a worker that never answers.
std::optional<http::response<http::string_body>> forward(int port, const Request& req, const std::string& target,
                                                         long long maxBytes)
{
    try {
        net::io_context ioc;
        beast::tcp_stream stream(ioc);
        http::request<http::string_body> fwd;
        fwd.method_string(req.method);
        fwd.target(target);
        fwd.version(11);
        for (const auto& [key, value] : req.headers)
            if (!isHopByHop(key) && !isClientAddressHeader(key))
                fwd.insert(key, value);
        fwd.set(http::field::host, "localhost:" + std::to_string(port));
        // The functions count requests per caller address: only the one this server saw reaches them.
        fwd.set("X-Forwarded-For", req.remote_addr);
        fwd.body() = req.body;
        fwd.prepare_payload();
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(static_cast<std::uint64_t>(maxBytes));
        bool lida = false;
        stream.expires_after(std::chrono::seconds(5));
        stream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                             [&](beast::error_code ec) {
                                 if (ec)
                                     return;
                                 stream.expires_after(std::chrono::seconds(150));
                                 http::async_write(stream, fwd, [&](beast::error_code ec, std::size_t) {
                                     if (ec)
                                         return;
                                     http::async_read(stream, buffer, parser,
                                                      [&](beast::error_code ec, std::size_t) { lida = !ec; });
                                 });
                             });
        ioc.run();
        if (!lida)
            return std::nullopt;
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        return parser.release();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool isValidFunctionName(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

fs::path findDeno(const Config& cfg)
{
    if (!cfg.denoPath.empty())
        return cfg.denoPath;
    const fs::path node = fs::path(VANTIRO_SOURCE_DIR) / "tools/node/node_modules";
    for (const fs::path& p : {node / ".bin/deno", node / "deno/deno", node / "@deno/linux-x64-glibc/deno"}) {
        std::error_code ec;
        // The npm wrapper script needs node; the native binary does not.
        if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0 && fs::file_size(p, ec) > 1024 * 1024)
            return p;
    }
    return "deno";
}

fs::path functionsConfigFile(const Config& cfg)
{
    // The platform's layout: supabase/functions beside supabase/config.toml.
    fs::path dir = cfg.functionsDir.lexically_normal();
    if (!dir.has_filename())
        dir = dir.parent_path();
    return dir.parent_path() / "config.toml";
}

FunctionHost::FunctionHost(const ServerContext& ctx)
    : m_ctx(ctx), m_withoutJwt(functionsWithoutJwt(functionsConfigFile(ctx.cfg)))
{
}

FunctionHost::~FunctionHost()
{
    stopAll();
}

void FunctionHost::stopAll()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    for (auto& [name, w] : m_workers)
        ::kill(w.pid, SIGTERM);
    for (auto& [name, w] : m_workers) {
        bool gone = false;
        for (int i = 0; i < 40 && !gone; ++i) {
            gone = exited(w.pid);
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!gone) {
            ::kill(w.pid, SIGKILL);
            ::waitpid(w.pid, nullptr, 0);
        }
    }
    m_workers.clear();
}

fs::path FunctionHost::bootstrapPath()
{
    const fs::path dir = m_ctx.cfg.dataDir / "functions-runtime";
    const fs::path file = dir / "bootstrap.ts";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path tmp = dir / ("bootstrap.ts." + std::to_string(::getpid()));
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << kBootstrap;
    }
    fs::rename(tmp, file, ec);
    return file;
}

std::vector<std::pair<std::string, std::string>> readFunctionSettings(const fs::path& file)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(file);
    if (!in)
        return out;
    // It holds provider keys: keep it readable by the server's user alone.
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const auto eq = line.find('=');
        std::string name = eq == std::string::npos ? "" : line.substr(first, eq - first);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        if (!isSettingName(name)) {
            logWarning(file.string() + ":" + std::to_string(number) + ": ignored (expected NAME=value)");
            continue;
        }
        if (isReservedSetting(name)) {
            logWarning(file.string() + ":" + std::to_string(number) + ": " + name + " is set by the server; ignored");
            continue;
        }
        out.emplace_back(name, line.substr(eq + 1));
    }
    return out;
}

std::optional<int> FunctionHost::portFor(const std::string& name, std::string& error)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        error = "the server is stopping";
        return std::nullopt;
    }
    const fs::path settingsFile = m_ctx.cfg.functionsEnvPath();
    const auto currentSettings = settingsTime(settingsFile);
    if (auto it = m_workers.find(name); it != m_workers.end()) {
        if (!exited(it->second.pid)) {
            if (it->second.settingsTime == currentSettings)
                return it->second.port;
            // The settings changed: the next call starts a worker that sees them.
            ::kill(it->second.pid, SIGTERM);
            ::waitpid(it->second.pid, nullptr, 0);
        }
        m_workers.erase(it); // crashed since the last call, or settings changed: start it again
    }
    if (m_bootstrap.empty())
        m_bootstrap = bootstrapPath();

    const fs::path functions = fs::absolute(m_ctx.cfg.functionsDir);
    const fs::path entry = functions / name / "index.ts";
    const int port = freeLoopbackPort();
    if (port == 0) {
        error = "no free port for the function";
        return std::nullopt;
    }
    const fs::path deno = findDeno(m_ctx.cfg);
    const char* denoDirEnv = std::getenv("DENO_DIR");
    const std::string denoDir =
        denoDirEnv && *denoDirEnv ? denoDirEnv : (fs::path(VANTIRO_SOURCE_DIR) / "tools/node/.deno").string();

    // The function sees the platform's variables and nothing else of ours.
    std::vector<std::string> env = {
        "DENO_DIR=" + denoDir,
        "DENO_CERT=" + m_ctx.cfg.caCertPath().string(),
        "DENO_NO_UPDATE_CHECK=1",
        "NO_COLOR=1",
        "SUPABASE_URL=https://localhost:" + std::to_string(m_ctx.cfg.port),
        "SUPABASE_ANON_KEY=" + m_ctx.anonKey,
        "SUPABASE_SERVICE_ROLE_KEY=" + m_ctx.serviceKey,
        "SUPABASE_DB_URL=postgresql://postgres:" + readOrCreateSecret(m_ctx.cfg, "pg_superuser_password") +
            "@127.0.0.1:" + std::to_string(m_ctx.cfg.dbPort) + "/vantiro",
        "VANTIRO_FUNCTION_PORT=" + std::to_string(port),
        "VANTIRO_FUNCTION_ENTRY=file://" + entry.string(),
    };
    for (auto& [key, value] : readFunctionSettings(settingsFile))
        env.push_back(key + "=" + value);
    for (const char* keep : {"PATH", "HOME", "TMPDIR", "LANG"})
        if (const char* v = std::getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    std::vector<std::string> argv = {deno.string(),       "run",
                                     "--no-prompt",       "--allow-net",
                                     "--allow-env",       "--allow-read=" + functions.string() + "," + denoDir,
                                     m_bootstrap.string()};

    std::vector<char*> cargv, cenv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        error = "cannot start the function";
        return std::nullopt;
    }
    if (pid == 0) {
#ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            ::dup2(devnull, 0);
        ::execvpe(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }

    // Ready when its port accepts connections; gone when it exits first (syntax error, missing module).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (exited(pid)) {
            error = "the function exited while starting";
            return std::nullopt;
        }
        if (portAccepts(port)) {
            m_workers[name] = {pid, port, currentSettings};
            return port;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    error = "the function did not start in time";
    return std::nullopt;
}

void FunctionHost::forget(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_workers.find(name); it != m_workers.end() && exited(it->second.pid))
        m_workers.erase(it);
}

void FunctionHost::handle(const Request& req, Response& res)
{
    const std::string name = req.matches[1];
    const std::string rest = req.matches.size() > 2 ? std::string(req.matches[2]) : std::string();
    std::error_code ec;
    if (!isValidFunctionName(name) || !fs::is_regular_file(m_ctx.cfg.functionsDir / name / "index.ts", ec)) {
        sendFunctionError(res, 404, "NOT_FOUND", "Requested function was not found");
        return;
    }
    if (!m_withoutJwt.contains(name)) {
        if (const auto refusal = gatewayRefusal(req.get_header_value("Authorization"), m_ctx.jwtSecret, nowSeconds())) {
            sendFunctionError(res, 401, refusal->code, refusal->message);
            return;
        }
    }
    std::string error;
    const auto port = portFor(name, error);
    if (!port) {
        logError("function " + name + ": " + error);
        sendFunctionError(res, 503, "BOOT_ERROR", "Function failed to start (please check logs)");
        return;
    }

    std::string target = "/" + name + rest;
    const auto q = req.target.find('?');
    if (q != std::string::npos)
        target += req.target.substr(q);
    auto result = forward(*port, req, target, m_ctx.cfg.maxUploadBytes);
    if (!result) {
        forget(name);
        sendFunctionError(res, 502, "WORKER_ERROR", "Function exited due to an error (please check logs)");
        return;
    }
    res.status = static_cast<int>(result->result_int());
    std::string contentType = "text/plain;charset=UTF-8";
    for (const auto& field : *result) {
        const std::string key(field.name_string());
        if (isHopByHop(key))
            continue;
        if (key.size() == 12 && strncasecmp(key.c_str(), "content-type", 12) == 0)
            contentType = std::string(field.value());
        else
            res.headers.emplace(key, std::string(field.value()));
    }
    res.set_content(std::move(result->body()), contentType);
}

void stopFunctionWorkers()
{
    if (g_host)
        g_host->stopAll();
}

void registerFunctionRoutes(Router& server, ServerContext& ctx)
{
    g_host = std::make_unique<FunctionHost>(ctx);
    const std::string route = "/functions/v1/([^/]+)(/.*)?";
    auto handler = [](const Request& req, Response& res) { g_host->handle(req, res); };
    // Functions check their callers themselves; the body limit is that of an upload.
    const auto gate = [&ctx](const Request&, Response&) -> long long { return ctx.cfg.maxUploadBytes; };
    server.Get(route, handler, gate);
    server.Post(route, handler, gate);
    server.Put(route, handler, gate);
    server.Patch(route, handler, gate);
    server.Delete(route, handler, gate);
    server.Options(route, handler, gate);
}

} // namespace vb
