/*
 * Runs edge functions as Deno child processes and forwards HTTP calls to them. A request first
 * passes FunctionHost::refuses; call then copies it into a FunctionCall, which asks withPort for
 * the function's loopback port, sends the request there and turns the reply into a Response.
 * withPort reuses a live worker or launches one, and calls that arrive during the start wait for
 * the same one. Workers, starts under way and replaced processes are shared between threads under
 * m_mutex, and callbacks are posted to their caller's executor instead of being run with the lock
 * held. stopAll ends the processes and bars new ones.
 */
#include "function_gateway.h"
#include "functions_host.h"
#include "log.h"
#include "server.h"
#include "source_dir.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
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

// Functions call Deno.serve() as on the hosted platform; locally we choose the loopback port. Their calls to
// SUPABASE_URL go through the server's local socket, so they never count as a client address's connections,
// and each function keeps few of them open between calls, closing them before the server would.
constexpr const char* kBootstrap = R"TS(const port = Number(Deno.env.get("VANTIRO_FUNCTION_PORT"));
const entry = Deno.env.get("VANTIRO_FUNCTION_ENTRY")!;
const socket = Deno.env.get("VANTIRO_FUNCTION_SERVER_SOCKET");
if (socket) {
  const origin = new URL(Deno.env.get("SUPABASE_URL")!).origin;
  const client = Deno.createHttpClient({
    proxy: { transport: "unix", path: socket },
    poolMaxIdlePerHost: 4,
    poolIdleTimeout: Number(Deno.env.get("VANTIRO_FUNCTION_SERVER_IDLE_MS")),
  });
  const send = globalThis.fetch;
  globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    const url = input instanceof Request ? input.url : String(input);
    return URL.canParse(url) && new URL(url).origin === origin ? send(input, { ...init, client }) : send(input, init);
  };
}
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

// Accepts capitals, digits and underscores with no digit in front: "SMTP_HOST" passes, "2FA_KEY"
// and "smtp_host" do not. The empty name that a line without '=' produces fails here too.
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

// A missing file gets the earliest possible time, so creating or deleting the settings file shows
// up as a change just as editing it does.
fs::file_time_type settingsTime(const fs::path& file)
{
    std::error_code ec;
    const auto t = fs::last_write_time(file, ec);
    return ec ? fs::file_time_type::min() : t;
}

// Tells whether something listens on the port by connecting once and hanging up. The connect is a
// blocking one, which is tolerable because it stays on the loopback.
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

// Also reaps the child, so it answers true just once per process: after that waitpid no longer
// knows the pid and this says false. Whoever gets true must drop the pid at once, since the system
// may give the number to another process.
bool exited(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

void sendFunctionError(Response& res, int status, const std::string& code, const std::string& message)
{
    sendJson(res, status, {{"code", code}, {"message", message}});
}

// Headers that belong to one connection and not to the message, compared without regard to case.
// Both directions use this. Host and Content-Length are on the list because the forwarding code
// sets its own.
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

// Made by registerFunctionRoutes and used by the route handlers, which capture nothing and reach
// it through this pointer.
std::unique_ptr<FunctionHost> g_host;

// How long a function may take to answer: the application gives up on a call after 30 s.
constexpr auto kForwardTimeout = std::chrono::seconds(60);
constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr auto kStartTimeout = std::chrono::seconds(60);
// With a 60 s limit on the start, a worker is probed at most about 60 / 0.025 = 2400 times.
constexpr auto kStartPoll = std::chrono::milliseconds(25);

// One call forwarded as plain HTTP to the function's worker on the loopback, all of it asynchronous on the
// connection's I/O thread: while the function works (and calls back into this server) no thread waits for it.
class FunctionCall : public AsyncWork, public std::enable_shared_from_this<FunctionCall>
{
public:
    FunctionCall(FunctionHost& host, std::string name, http::request<http::string_body> request, long long maxBytes)
        : m_host(host), m_name(std::move(name)), m_request(std::move(request))
    {
        // Replaces Beast's default limit for response bodies. A longer answer ends the read with
        // an error and so goes to fail.
        m_parser.body_limit(static_cast<std::uint64_t>(maxBytes));
    }

    // Must be called on an object owned by a shared_ptr: each pending callback holds a copy of it,
    // which keeps the call alive until the last operation has ended.
    void start(net::any_io_executor ex, std::function<void(Response)> done) override
    {
        m_ex = ex;
        m_done = std::move(done);
        m_host.withPort(m_name, ex, [self = shared_from_this()](std::optional<int> port, const std::string& error) {
            self->onPort(port, error);
        });
    }

    // Without a stream the call is still waiting for its port, so nothing under way could report
    // the end and it is answered here. When the port comes later, onPort finds m_finished set and
    // does nothing.
    void abort() override
    {
        m_aborted = true;
        if (m_stream)
            m_stream->close(); // the operation under way ends with an error, which answers
        else
            fail();
    }

private:
    void onPort(std::optional<int> port, const std::string& error)
    {
        if (m_finished)
            return;
        if (m_aborted)
            return fail();
        if (!port) {
            // The cause goes to the log alone; the caller gets a general message.
            logError("function " + m_name + ": " + error);
            Response res;
            sendFunctionError(res, 503, "BOOT_ERROR", "Function failed to start (please check logs)");
            return finish(std::move(res));
        }
        // Only now is the port known. The caller's own Host header was left out when the request
        // was copied.
        m_request.set(http::field::host, "localhost:" + std::to_string(*port));
        m_stream.emplace(m_ex);
        m_stream->expires_after(kConnectTimeout);
        m_stream->async_connect(tcp::endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(*port)),
                                [self = shared_from_this()](beast::error_code ec) {
                                    if (ec)
                                        return self->fail();
                                    // Set once for writing the request and reading the answer, so
                                    // the two share the 60 seconds; the time is not renewed
                                    // between them.
                                    self->m_stream->expires_after(kForwardTimeout);
                                    http::async_write(
                                        *self->m_stream, self->m_request, [self](beast::error_code ec, std::size_t) {
                                            if (ec)
                                                return self->fail();
                                            http::async_read(*self->m_stream, self->m_buffer, self->m_parser,
                                                             [self](beast::error_code ec, std::size_t) {
                                                                 if (ec)
                                                                     return self->fail();
                                                                 self->answer();
                                                             });
                                        });
                                });
    }

    void answer()
    {
        // Takes the message out of the parser, so the body can be moved into the response instead
        // of copied.
        auto result = m_parser.release();
        Response res;
        res.status = static_cast<int>(result.result_int());
        std::string contentType = "text/plain;charset=UTF-8";
        for (const auto& field : result) {
            const std::string key(field.name_string());
            if (isHopByHop(key))
                continue;
            // The content type is handed over with the body through set_content, so it is kept out
            // of the other headers. The text set above stands when the function names none.
            if (key.size() == 12 && strncasecmp(key.c_str(), "content-type", 12) == 0)
                contentType = std::string(field.value());
            else
                res.headers.emplace(key, std::string(field.value()));
        }
        res.set_content(std::move(result.body()), contentType);
        finish(std::move(res));
    }

    void fail()
    {
        if (m_finished)
            return;
        // A call the client gave up says nothing about the worker. After any other error the
        // worker may have died, and forget drops it if so, which lets the next call start a new
        // one.
        if (!m_aborted)
            m_host.forget(m_name);
        Response res;
        sendFunctionError(res, 502, "WORKER_ERROR", "Function exited due to an error (please check logs)");
        finish(std::move(res));
    }

    // Every outcome ends here, and the flag lets just the first one answer: an abort and a failing
    // operation can both arrive.
    void finish(Response res)
    {
        if (m_finished)
            return;
        m_finished = true;
        if (m_stream) {
            // Errors of the shutdown are ignored, as the other side may have closed already.
            beast::error_code ec;
            m_stream->socket().shutdown(tcp::socket::shutdown_both, ec);
            m_stream->close();
        }
        // Moved out before it is called, so this object no longer holds what the callback
        // captured, even if a pending operation keeps the object alive a little longer.
        auto done = std::move(m_done);
        done(std::move(res));
    }

    FunctionHost& m_host;
    const std::string m_name;
    http::request<http::string_body> m_request;
    net::any_io_executor m_ex;
    std::function<void(Response)> m_done;
    // Empty until the port is known; abort tells the two phases of a call apart by it.
    std::optional<beast::tcp_stream> m_stream;
    beast::flat_buffer m_buffer;
    http::response_parser<http::string_body> m_parser;
    bool m_aborted = false;
    bool m_finished = false;
};

} // namespace

namespace {

// A folder only this user may open, made here or found here as made before: false when another's is in the way.
bool ownFolder(const fs::path& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link put in this place fails the directory test.
    // The mode is set again because a folder found here may have been made with another one.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           ::chmod(dir.c_str(), 0700) == 0;
}

// The temporary folder's own folder for the sockets of a data folder whose path is too long for them: named after
// the data folder, so that every start finds the one the first made.
fs::path shortRuntimeFolder(const fs::path& dataDir)
{
    std::error_code ec;
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a of the absolute path
    for (const unsigned char c : fs::absolute(dataDir, ec).string()) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    // 64 bits are 16 hex digits, plus the closing zero byte. The padding with zeros keeps the
    // length the same for every hash.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    const fs::path dir = fs::temp_directory_path() / ("vantiro-functions-" + std::to_string(::geteuid()) + "-" + hex);
    if (ownFolder(dir))
        return dir;
    // Another user's in the way: one of this start's own.
    std::string temporary = (fs::temp_directory_path() / "vantiro-functions-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X's, so it needs a string it may change, and
    // that string is the result.
    if (!::mkdtemp(temporary.data()))
        throw std::runtime_error("cannot make a folder for the functions' socket");
    return temporary;
}

} // namespace

// Picks where this process's socket goes and clears out dead ones. The pid in the name lets
// several servers share one data folder without taking each other's socket.
fs::path functionsSocketPath(const Config& cfg)
{
    const std::string name = "server-" + std::to_string(::getpid()) + ".sock";
    fs::path dir = cfg.dataDir / "functions-runtime";
    std::error_code ec;
    // A socket path holds at most 107 bytes.
    if ((dir / name).string().size() < sizeof(sockaddr_un::sun_path))
        fs::create_directories(dir, ec);
    // Falls back to the short folder when the path does not fit or when the normal folder could
    // not be made. The limit is strict because sun_path also has to hold the closing zero byte.
    if (ec || (dir / name).string().size() >= sizeof(sockaddr_un::sun_path))
        dir = shortRuntimeFolder(cfg.dataDir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    // Sockets of servers that ended without removing theirs (killed): another server of the folder keeps its own.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        // Signal 0 sends nothing and just tests whether the process exists. For "server-123.sock"
        // atoi starts after the 7 characters of "server-" and stops at the dot, giving 123. Only
        // ESRCH proves the process gone; a refusal for lack of rights means it is still running.
        const std::string file = entry.path().filename().string();
        if (file.starts_with("server-") && file.ends_with(".sock") && ::kill(std::atoi(file.c_str() + 7), 0) != 0 &&
            errno == ESRCH)
            fs::remove(entry.path(), ec);
    }
    return dir / name;
}

// Binding to port 0 makes the system pick a free port, which getsockname then reads back. The
// socket is closed again because the function's own process has to bind that port. Returns 0 on
// failure.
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

// The name becomes part of a file path and of the forwarded URL. With neither dots nor slashes
// allowed, it cannot lead out of the functions folder.
bool isValidFunctionName(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// A configured path is returned as it is. If no usable binary lies beside the sources, the bare
// name is returned and execvpe looks it up on PATH.
fs::path findDeno(const Config& cfg)
{
    if (!cfg.denoPath.empty())
        return cfg.denoPath;
    const fs::path node = fs::path(sourceDir()) / "tools/node/node_modules";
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
    // A path written with a trailing slash has no file name, and one parent_path only removes the
    // slash. For "/x/supabase/functions/" this step gives "/x/supabase/functions", and the return
    // below "/x/supabase/config.toml".
    if (!dir.has_filename())
        dir = dir.parent_path();
    return dir.parent_path() / "config.toml";
}

// config.toml is read once, here, so a changed verify_jwt does not affect a host that already
// exists.
FunctionHost::FunctionHost(const ServerContext& ctx)
    : m_ctx(ctx), m_withoutJwt(functionsWithoutJwt(functionsConfigFile(ctx.cfg)))
{
}

FunctionHost::~FunctionHost()
{
    stopAll();
}

// May be called more than once: stopFunctionWorkers calls it and so does the destructor, and a
// second run finds the lists empty.
void FunctionHost::stopAll()
{
    std::vector<pid_t> pids;
    std::map<std::string, Starting> starting;
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock that withPort takes, so no call can launch a worker after the pids
        // have been collected.
        m_stopped = true;
        for (auto& [name, w] : m_workers)
            pids.push_back(w.pid);
        for (auto& [name, s] : m_starting)
            pids.push_back(s.worker.pid);
        pids.insert(pids.end(), m_dying.begin(), m_dying.end());
        m_workers.clear();
        m_dying.clear();
        // Emptied by a swap, so the waiting callbacks are destroyed at the end of the function,
        // after the lock is released. A probe still running then finds no entry in started and
        // answers nobody.
        starting.swap(m_starting); // the calls waiting for a start go with the server's connections
    }
    // All are asked to end before any is waited for, so they shut down side by side.
    for (const pid_t pid : pids)
        ::kill(pid, SIGTERM);
    for (const pid_t pid : pids) {
        bool gone = false;
        // Waits up to 40 * 50 ms = 2 s for each process. After SIGKILL the wait may block, because
        // the process cannot refuse to end.
        for (int i = 0; i < 40 && !gone; ++i) {
            gone = exited(pid);
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!gone) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

// Writes the start script afresh, so the file always matches this server. It is written under a
// name with the pid and then renamed, so two servers on one data folder do not write into the same
// file and a starting function never reads half a script.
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

// Returns the settings in file order, or none when the file cannot be opened. A value is
// everything after the first '=', with its spaces and quotes kept: "KEY = a b" gives the value " a
// b". A line that does not fit is logged and skipped, not treated as an error.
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
        // Removes the end of a Windows line, which would otherwise become part of the value.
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
            // Gives the line number but not the text, as the line may hold a key.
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

// Collects replaced workers that have ended, so they do not remain as zombies. Call it with
// m_mutex held, as withPort does.
void FunctionHost::reapDying()
{
    std::erase_if(m_dying, [](pid_t pid) { return exited(pid); });
}

// A worker being started: its port is tried every few milliseconds by a timer on the thread of the call that
// started it, so no thread sleeps through the start.
struct FunctionHost::Probe
{
    Probe(net::any_io_executor ex, std::string name, pid_t pid, int port)
        : timer(ex), name(std::move(name)), pid(pid), port(port)
    {
    }
    net::steady_timer timer;
    std::string name;
    pid_t pid;
    int port;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kStartTimeout;
};

// Gives ready the port of a running worker, or no port and an error. A worker with current
// settings answers right away; otherwise the call joins a start under way or begins one. The mutex
// is held from the lookup to the new entry in m_starting, so two calls cannot launch the same
// function twice.
void FunctionHost::withPort(const std::string& name, net::any_io_executor ex, PortReady ready)
{
    // Posts the callback instead of calling it: ready then runs after this function has let go of
    // the lock, and may itself call back into the host.
    const auto answer = [&](std::optional<int> port, std::string error) {
        net::post(ex, [ready = std::move(ready), port, error = std::move(error)] { ready(port, error); });
    };
    std::unique_lock lock(m_mutex);
    if (m_stopped)
        return answer(std::nullopt, "the server is stopping");
    reapDying();
    // Read before the launch. If the file changes while the worker is starting, the stored time is
    // the older one and the next call replaces the worker.
    const auto currentSettings = settingsTime(m_ctx.cfg.functionsEnvPath());
    if (auto it = m_workers.find(name); it != m_workers.end()) {
        if (!exited(it->second.pid)) {
            if (it->second.settingsTime == currentSettings)
                return answer(it->second.port, {});
            // The settings changed: the next call starts a worker that sees them.
            ::kill(it->second.pid, SIGTERM);
            // The old process may still be finishing calls, so it is not waited for here; later
            // calls reap it, or stopAll ends it.
            m_dying.push_back(it->second.pid);
        }
        m_workers.erase(it); // crashed since the last call, or settings changed: start it again
    }
    // The function is already starting, so this call just queues up and is answered by started
    // along with the others.
    if (auto it = m_starting.find(name); it != m_starting.end()) {
        it->second.waiters.push_back({ex, std::move(ready)});
        return;
    }
    const int port = freeLoopbackPort();
    if (port == 0)
        return answer(std::nullopt, "no free port for the function");
    std::string error;
    const pid_t pid = launch(name, port, error);
    if (pid == 0)
        return answer(std::nullopt, error);
    Starting& start = m_starting[name];
    start.worker = {pid, port, currentSettings};
    start.waiters.push_back({ex, std::move(ready)});
    // Has to come before check, which can go straight on to started, and that locks m_mutex
    // itself.
    lock.unlock();
    check(std::make_shared<Probe>(ex, name, pid, port));
}

// Starts Deno on the bootstrap script, which imports the function's index.ts, and returns the pid,
// or 0 with error filled in. It does not wait for the function to be ready. The idle time passed
// on is half the server's own, so the function closes a connection first: 60 s gives 60 * 500 =
// 30000 ms.
pid_t FunctionHost::launch(const std::string& name, int port, std::string& error)
{
    if (m_bootstrap.empty())
        m_bootstrap = bootstrapPath();

    const fs::path functions = fs::absolute(m_ctx.cfg.functionsDir);
    const fs::path entry = functions / name / "index.ts";
    const fs::path deno = findDeno(m_ctx.cfg);
    const char* denoDirEnv = std::getenv("DENO_DIR");
    const std::string denoDir =
        denoDirEnv && *denoDirEnv ? denoDirEnv : (fs::path(sourceDir()) / "tools/node/.deno").string();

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
        "VANTIRO_FUNCTION_SERVER_SOCKET=" + m_ctx.functionsSocket.string(),
        "VANTIRO_FUNCTION_SERVER_IDLE_MS=" + std::to_string(std::max(1, m_ctx.cfg.idleTimeoutSeconds) * 500),
        "VANTIRO_FUNCTION_ENTRY=file://" + entry.string(),
    };
    // Reserved names were dropped while reading, so these lines cannot repeat or replace a
    // platform variable from the list above.
    for (auto& [key, value] : readFunctionSettings(m_ctx.cfg.functionsEnvPath()))
        env.push_back(key + "=" + value);
    for (const char* keep : {"PATH", "HOME", "TMPDIR", "LANG"})
        if (const char* v = std::getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    std::vector<std::string> argv = {deno.string(), "run",
                                     "--no-prompt", "--allow-net",
                                     "--allow-env", "--allow-read=" + functions.string() + "," + denoDir};
    // Connecting to the server's local socket takes both.
    if (!m_ctx.functionsSocket.empty()) {
        // Extends the last argument, which at this point is the --allow-read list. Adding another
        // argument before this line would attach the socket to the wrong option.
        argv.back() += "," + m_ctx.functionsSocket.string();
        argv.push_back("--allow-write=" + m_ctx.functionsSocket.string());
    }
    argv.push_back(m_bootstrap.string());

    // execvpe wants arrays of pointers that end in a null pointer. They point into the strings of
    // argv and env, so neither vector may change from here on.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    // The strings and arrays are built before the fork, because in the child of a process with
    // several threads another thread's lock, such as the allocator's, may stay locked for good.
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = "cannot start the function";
        return 0;
    }
    if (pid == 0) {
#ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        // The function gets an empty standard input; its output and errors go where the server's
        // go. If the program cannot be run the child exits with 127, which check sees as an exit
        // during the start.
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            ::dup2(devnull, 0);
        ::execvpe(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    return pid;
}

// Ready when its port accepts connections; gone when it exits first (syntax error, missing module).
void FunctionHost::check(const std::shared_ptr<Probe>& probe)
{
    // Asked before the port: once the process has gone, something else could be listening there.
    if (exited(probe->pid))
        return started(probe->name, false, "the function exited while starting");
    if (portAccepts(probe->port))
        return started(probe->name, true, {});
    if (std::chrono::steady_clock::now() > probe->deadline) {
        ::kill(probe->pid, SIGKILL);
        ::waitpid(probe->pid, nullptr, 0);
        return started(probe->name, false, "the function did not start in time");
    }
    probe->timer.expires_after(kStartPoll);
    // The handler holds the probe, and with it the timer, until it has run. A cancelled timer
    // arrives with an error and ends the polling.
    probe->timer.async_wait([this, probe](beast::error_code ec) {
        if (!ec)
            check(probe);
    });
}

// Ends a start: moves the worker to m_workers if it succeeded, and answers the calls that waited.
// They are taken out under the lock but answered after it, each on its own executor, since they
// may belong to connections on different threads.
void FunctionHost::started(const std::string& name, bool ok, const std::string& error)
{
    std::vector<Waiter> waiters;
    std::optional<int> port;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_starting.find(name);
        if (it == m_starting.end())
            return; // stopped meanwhile
        waiters = std::move(it->second.waiters);
        if (ok) {
            m_workers[name] = it->second.worker;
            port = it->second.worker.port;
        }
        m_starting.erase(it);
    }
    for (auto& w : waiters)
        net::post(w.ex, [ready = std::move(w.ready), port, error] { ready(port, error); });
}

// Removes the worker only if its process has ended. One that failed a single call but still runs
// is kept, and so is a new one that another call has started in the meantime.
void FunctionHost::forget(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_workers.find(name); it != m_workers.end() && exited(it->second.pid))
        m_workers.erase(it);
}

// Fills res and returns true when the call must not go on: 404 for a name that is invalid or has
// no index.ts, then 401 for a missing or bad token. The name is checked before it is used in a
// path. Both bodyGrant and call ask this, so neither relies on the other having run.
bool FunctionHost::refuses(const Request& req, Response& res) const
{
    const std::string name = req.matches[1];
    std::error_code ec;
    if (!isValidFunctionName(name) || !fs::is_regular_file(m_ctx.cfg.functionsDir / name / "index.ts", ec)) {
        sendFunctionError(res, 404, "NOT_FOUND", "Requested function was not found");
        return true;
    }
    if (!m_withoutJwt.contains(name)) {
        if (const auto refusal = gatewayRefusal(req.get_header_value("Authorization"), m_ctx.jwtSecret, nowSeconds())) {
            sendFunctionError(res, 401, refusal->code, refusal->message);
            return true;
        }
    }
    return false;
}

// Decides, before the body is read, whether it may be read and on whose account it counts. An
// empty grant goes with a res that already holds the refusal.
BodyGrant FunctionHost::bodyGrant(const Request& req, Response& res) const
{
    if (refuses(req, res))
        return {};
    const std::string name = req.matches[1];
    Caller caller = resolveCaller(m_ctx, req);
    // An open function's caller may send any token, or none: one that does not hold is an unknown caller's.
    const Claims claims = caller.claims ? std::move(*caller.claims) : Claims{};
    // A token can be valid and still name no known caller. That is enough for a call without a
    // body, but to send one the caller must be known, unless the function is open.
    if (!knownCaller(claims) && !m_withoutJwt.contains(name)) {
        sendFunctionError(res, 401, "UNAUTHORIZED_INVALID_JWT", "Sign in to send a request body");
        return {};
    }
    // The qualifier is needed: inside the class the plain name means this method and not the free
    // function.
    return vb::bodyGrant(claims, m_ctx.cfg.maxJsonBytes);
}

// Builds the call without starting it; whoever receives it runs start. A null result means res
// already holds the answer.
std::shared_ptr<AsyncWork> FunctionHost::call(const Request& req, Response& res)
{
    if (refuses(req, res))
        return nullptr;
    const std::string name = req.matches[1];
    const std::string rest = req.matches.size() > 2 ? std::string(req.matches[2]) : std::string();
    std::string target = "/" + name + rest;
    // The route's groups supply the path alone, so the query is taken from the raw target:
    // /functions/v1/hello/a?x=1 is forwarded as /hello/a?x=1.
    const auto q = req.target.find('?');
    if (q != std::string::npos)
        target += req.target.substr(q);
    http::request<http::string_body> fwd;
    fwd.method_string(req.method);
    fwd.target(target);
    fwd.version(11);
    for (const auto& [key, value] : req.headers)
        if (!isHopByHop(key) && !isClientAddressHeader(key))
            fwd.insert(key, value);
    // The functions count requests per caller address: only the one this server saw reaches them.
    fwd.set("X-Forwarded-For", req.remote_addr);
    fwd.body() = req.body;
    // Sets Content-Length from the body, so it has to follow the line that assigns it. The
    // caller's own length was not copied.
    fwd.prepare_payload();
    return std::make_shared<FunctionCall>(*this, name, std::move(fwd), m_ctx.cfg.maxUploadBytes);
}

// Drives a call on the calling thread with an event loop of its own. The callback may hold res by
// reference because this loop runs it, inside io.run().
void FunctionHost::handle(const Request& req, Response& res)
{
    const auto work = call(req, res);
    if (!work)
        return;
    net::io_context io;
    work->start(io.get_executor(), [&res](Response answer) { res = std::move(answer); });
    io.run();
}

void stopFunctionWorkers()
{
    // There is no host until the routes are registered, so stopping earlier does nothing.
    if (g_host)
        g_host->stopAll();
}

void registerFunctionRoutes(Router& server, ServerContext& ctx)
{
    g_host = std::make_unique<FunctionHost>(ctx);
    // Group 1 is the function's name and group 2 the rest of the path, absent for a bare name.
    // refuses, bodyGrant and call read them by these numbers.
    const std::string route = "/functions/v1/([^/]+)(/.*)?";
    // On the I/O threads: a call waits for its function there, holding no worker thread (the function may call
    // back into this server, which must find one free).
    auto handler = [](const Request& req, Response& res) { res.deferred = g_host->call(req, res); };
    // The gateway's refusals come before the body, which is never read for them; no function takes files, so a
    // body is JSON-sized.
    const auto gate = [](const Request& req, Response& res) { return g_host->bodyGrant(req, res); };
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
        server.add(method, route, handler, gate, true);
}

} // namespace vb
