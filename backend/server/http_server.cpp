#include "http.h"
#include "idle_trim.h"
#include "log.h"
#include "pg.h"
#include "pg_async.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <list>
#include <malloc.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sched.h>
#include <sys/ioctl.h>
#include <thread>
#include <unordered_map>

namespace vb {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kMaxFields = 100;
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr auto kBodyTimeout = std::chrono::seconds(300);
// A body may start slowly for this long; from then on it keeps the minimum rate (Config::minBodyRate).
constexpr auto kBodyGrace = std::chrono::seconds(10);
constexpr auto kShutdownTimeout = std::chrono::seconds(2);
// A refused body still on its way is read and dropped up to this much, while it keeps coming, before the connection
// closes: closed with unread bytes, the connection would be reset under a client still sending, and it would never
// read the answer. Never longer than kDrainTotal, however the bytes trickle in: a drain holds a connection slot.
constexpr size_t kDrainLimit = 64 * 1024 * 1024;
constexpr auto kDrainIdle = std::chrono::seconds(2);
constexpr auto kDrainTotal = std::chrono::seconds(5);
constexpr auto kSweepPeriod = std::chrono::milliseconds(250);
// How long the server stays without requests before the heap it freed is given back.
constexpr auto kQuietBeforeTrim = std::chrono::seconds(2);
// A connection keeps its answer buffer for the next answer up to this size.
constexpr size_t kKeptAnswerBuffer = 256 * 1024;

// A connection whose time-outs an I/O thread's sweep checks.
class Expiring
{
public:
    virtual ~Expiring() = default;
    // Closes the connection when its deadline has passed.
    virtual void expireIfDue(Clock::time_point now) = 0;
};

// The connections of one I/O context, checked against their deadlines a few times a second: one timer for the
// thread instead of one armed and cancelled around every read and write (a system call each). Used on its
// context's thread only.
class Deadlines
{
public:
    explicit Deadlines(net::io_context& ctx) : m_timer(ctx) {}

    void add(std::weak_ptr<Expiring> connection) { m_connections.push_back(std::move(connection)); }
    // Also run at every sweep.
    void onSweep(std::function<void(Clock::time_point)> f) { m_onSweep = std::move(f); }

    void start()
    {
        m_timer.expires_after(kSweepPeriod);
        m_timer.async_wait([this](beast::error_code ec) {
            if (ec)
                return;
            sweep();
            start();
        });
    }

private:
    void sweep()
    {
        const auto now = Clock::now();
        std::erase_if(m_connections, [&](const std::weak_ptr<Expiring>& weak) {
            const auto connection = weak.lock();
            if (!connection)
                return true;
            connection->expireIfDue(now);
            return false;
        });
        if (m_onSweep)
            m_onSweep(now);
    }

    net::steady_timer m_timer;
    std::vector<std::weak_ptr<Expiring>> m_connections;
    std::function<void(Clock::time_point)> m_onSweep;
};

// Runs handlers away from the I/O threads. The queue is bounded: past it, work is refused rather than piled up.
class WorkQueue
{
public:
    WorkQueue(int threads, size_t capacity) : m_capacity(capacity)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { loop(); });
    }
    ~WorkQueue()
    {
        {
            std::lock_guard g(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    bool post(std::function<void()> job)
    {
        {
            std::lock_guard g(m_mutex);
            if (m_jobs.size() >= m_capacity)
                return false;
            m_jobs.push_back(std::move(job));
        }
        m_cv.notify_one();
        return true;
    }

private:
    void loop()
    {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

void sendError(Response& res, int status, const std::string& message)
{
    res.status = status;
    std::string escaped;
    for (char c : message)
        escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    res.set_content("{\"message\":\"" + escaped + "\"}", "application/json; charset=utf-8");
}

// Origin-form only, printable ASCII, well-formed escapes and at most one '?': anything else is refused before a
// handler or a second request could read it differently.
bool parseTarget(std::string_view target, Request& req)
{
    if (target.empty() || target[0] != '/')
        return false;
    int questionMarks = 0;
    for (const unsigned char c : target) {
        if (c <= 0x20 || c >= 0x7f || c == '#')
            return false;
        questionMarks += c == '?';
    }
    if (questionMarks > 1)
        return false;
    req.target = std::string(target);
    const auto q = target.find('?');
    if (!decodeUrl(target.substr(0, q), false, req.path))
        return false;
    if (q == std::string_view::npos)
        return true;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        if (!item.empty()) {
            const auto eq = item.find('=');
            std::string key, value;
            if (!decodeUrl(item.substr(0, eq), true, key) ||
                (eq != std::string_view::npos && !decodeUrl(item.substr(eq + 1), true, value)))
                return false;
            req.params.emplace(std::move(key), std::move(value));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return true;
}

// The function runtime reaches the server as a proxy, with absolute targets ("https://localhost:54321/auth/v1/user"):
// the path and query are the request's.
std::string_view originForm(std::string_view target)
{
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (target.starts_with(scheme)) {
            const auto slash = target.find('/', scheme.size());
            return slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
        }
    }
    return target;
}

// One byte range at most: a Range with several would multiply the answer. Other units (PostgREST's "items")
// are the REST handler's business.
void applyByteRange(const Request& req, Response& res)
{
    if ((req.method != "GET" && req.method != "HEAD") || res.status != 200)
        return;
    const std::string range = req.get_header_value("Range");
    if (range.rfind("bytes=", 0) != 0)
        return;
    const long long size = static_cast<long long>(res.body.size());
    const std::string byteRange = range.substr(6);
    const auto unsatisfiable = [&] {
        res.status = 416;
        res.body.clear();
        res.headers.erase("Content-Type");
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
    };
    const auto dash = byteRange.find('-');
    if (byteRange.find(',') != std::string::npos || dash == std::string::npos)
        return unsatisfiable();
    // Positions past the range of long long saturate: a last position (or a suffix) beyond the object means
    // up to its end, as for any other number past it.
    const auto position = [](const std::string& digits) {
        long long v = 0;
        for (const char c : digits) {
            if (v > (std::numeric_limits<long long>::max() - (c - '0')) / 10)
                return std::numeric_limits<long long>::max();
            v = v * 10 + (c - '0');
        }
        return v;
    };
    long long first = 0, last = size - 1;
    const std::string a = byteRange.substr(0, dash), b = byteRange.substr(dash + 1);
    if (a.find_first_not_of("0123456789") != std::string::npos ||
        b.find_first_not_of("0123456789") != std::string::npos || (a.empty() && b.empty()))
        return unsatisfiable();
    if (a.empty()) {
        first = std::max(0LL, size - std::min(size, position(b)));
    } else {
        first = position(a);
        if (!b.empty())
            last = std::min(last, position(b));
    }
    if (first >= size || first > last)
        return unsatisfiable();
    res.status = 206;
    res.body = res.body.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
}

// A database error no handler answered: the database's own trouble is the client's 503, anything else a 500.
void sendUnavailableOr500(Response& res, const PgError& e)
{
    const bool unavailable =
        e.sqlstate.rfind("08", 0) == 0 || e.sqlstate.rfind("53", 0) == 0 || e.sqlstate.rfind("57P", 0) == 0;
    sendError(res, unavailable ? 503 : 500, unavailable ? "Service unavailable" : "Database error");
}

bool headerValueSafe(const std::string& v)
{
    return v.find_first_of("\r\n") == std::string::npos;
}

// The client's address as requests see it; an IPv4 client of an IPv6 socket as IPv4, so it is one address.
std::string remoteAddress(const tcp::socket& socket)
{
    beast::error_code ec;
    auto address = socket.remote_endpoint(ec).address();
    if (ec)
        return {};
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

// Status line, headers and body in one buffer: one write, so no segment waits for the peer's delayed ACK. Written
// into the connection's own buffer, kept between answers.
void serialize(Response& res, bool head, bool close, std::string& out)
{
    const auto status = static_cast<unsigned>(res.status);
    const bool bodyless = status == 204 || status == 304 || status < 200;
    const bool withBody = !head && !bodyless;
    out.clear();
    out.reserve(256 + (withBody ? res.body.size() : 0));
    out.append("HTTP/1.1 ").append(std::to_string(status)).append(" ");
    out.append(http::obsolete_reason(http::int_to_status(status))).append("\r\n");
    for (const auto& [name, value] : res.headers) {
        if (strcasecmp(name.c_str(), "Content-Length") == 0 || strcasecmp(name.c_str(), "Connection") == 0 ||
            strcasecmp(name.c_str(), "Transfer-Encoding") == 0 || !headerValueSafe(name) || !headerValueSafe(value))
            continue;
        out.append(name).append(": ").append(value).append("\r\n");
    }
    if (!bodyless)
        out.append("Content-Length: ").append(std::to_string(res.body.size())).append("\r\n");
    if (close)
        out.append("Connection: close\r\n");
    out.append("\r\n");
    if (withBody)
        out.append(res.body);
}

// The memory the request bodies of known callers hold while they are read and handled. Uploads and the other
// bodies have half each, so that neither kind starves the other; of each half one owner (a company, a user of none,
// the service role) holds at most its share, so that one company's users fill only their own. A share is never
// less than one body of the largest size its kind takes. The bodies of unknown callers are not counted: a few kB
// each on the connections an address may open.
class BodyBudget
{
public:
    enum Kind { Json, Upload };

    explicit BodyBudget(const Config& cfg)
        : m_part{cfg.maxBodyMemory - cfg.maxBodyMemory / 2, cfg.maxBodyMemory / 2},
          m_share{std::min(m_part[Json], std::max(cfg.bodyMemoryPerCompany(), cfg.maxJsonBytes)),
                  std::min(m_part[Upload], std::max(cfg.bodyMemoryPerCompany(), cfg.maxUploadBytes))}
    {
    }

    // Counts more bytes of a body of owner's; false, counting nothing, when they would pass its kind's half or the
    // owner's share of it.
    bool take(const std::string& owner, Kind kind, long long bytes)
    {
        if (owner.empty())
            return true;
        std::lock_guard g(m_mutex);
        if (m_held[kind] + bytes > m_part[kind])
            return false;
        auto& own = m_byOwner[owner];
        if (own[kind] + bytes > m_share[kind]) {
            if (own[Json] == 0 && own[Upload] == 0)
                m_byOwner.erase(owner);
            return false;
        }
        own[kind] += bytes;
        m_held[kind] += bytes;
        return true;
    }

    void give(const std::string& owner, Kind kind, long long bytes)
    {
        if (owner.empty())
            return;
        std::lock_guard g(m_mutex);
        m_held[kind] -= bytes;
        const auto it = m_byOwner.find(owner);
        if (it == m_byOwner.end())
            return;
        it->second[kind] -= bytes;
        if (it->second[Json] <= 0 && it->second[Upload] <= 0)
            m_byOwner.erase(it);
    }

private:
    const std::array<long long, 2> m_part;
    const std::array<long long, 2> m_share;
    std::mutex m_mutex;
    std::array<long long, 2> m_held{};
    std::unordered_map<std::string, std::array<long long, 2>> m_byOwner;
};

// The connections a server with no slot left closes to admit a new client, the oldest first: those still opening
// (in their TLS handshake or their first request's header, which a client that never finishes them holds for
// nothing), then those waiting for their next request, as any keep-alive connection may be closed between
// requests. Each connection owns its entry and moves it in and out (no allocation per request).
class IdleConnections
{
public:
    struct Entry;
    using Home = std::list<Entry>;
    struct Entry
    {
        std::function<void()> close; // posts the close to the connection's own thread
        Home* home;
        Home* in = nullptr; // the list it is in while away from home
    };

    void enter(Home& home) { move(home, m_idle); }
    void enterOpening(Home& home) { move(home, m_opening); }
    void leave(Home& home, Home::iterator entry)
    {
        std::lock_guard g(m_mutex);
        if (home.empty())
            home.splice(home.begin(), *entry->in, entry);
    }

    // False when no connection is opening or idle.
    bool closeOldest()
    {
        std::function<void()> close;
        {
            std::lock_guard g(m_mutex);
            Home& from = m_opening.empty() ? m_idle : m_opening;
            if (from.empty())
                return false;
            close = from.front().close;
            Home& home = *from.front().home;
            home.splice(home.begin(), from, from.begin());
        }
        close();
        return true;
    }

private:
    void move(Home& home, Home& to)
    {
        std::lock_guard g(m_mutex);
        if (home.empty())
            return;
        home.front().in = &to;
        to.splice(to.end(), home, home.begin());
    }

    std::mutex m_mutex;
    Home m_opening;
    Home m_idle;
};

} // namespace

struct HttpServer::Impl
{
    Impl(const Config& c, const Router& r, PgAsyncPool& d)
        : cfg(c), router(r), db(d), threads(usableCores()), contexts(makeContexts(threads)),
          deadlines(makeDeadlines(contexts)), acceptor(*contexts[0]), runtimeAcceptor(*contexts[0]),
          work(std::max(16, c.poolSize + 8), 4096)
    {
        deadlines[0]->onSweep([this](Clock::time_point now) {
            if (idle.due(now)) {
                db.dropSwollenIdle();
                malloc_trim(0);
            }
        });
    }

    // The cores this process may run on (taskset, cgroup cpusets), not the machine's: more I/O threads than
    // cores only adds wake-ups and switches.
    static unsigned usableCores()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<unsigned>(CPU_COUNT(&set));
        return std::max(1u, std::thread::hardware_concurrency());
    }

    // One context per I/O thread, each connection on one of them: a connection's steps never hop between
    // threads, and no thread wakes another to run them (a shared context does, at great cost in a VM).
    static std::vector<std::unique_ptr<net::io_context>> makeContexts(unsigned n)
    {
        std::vector<std::unique_ptr<net::io_context>> out;
        for (unsigned i = 0; i < n; ++i)
            out.push_back(std::make_unique<net::io_context>(1));
        return out;
    }
    static std::vector<std::unique_ptr<Deadlines>> makeDeadlines(const auto& contexts)
    {
        std::vector<std::unique_ptr<Deadlines>> out;
        for (const auto& c : contexts)
            out.push_back(std::make_unique<Deadlines>(*c));
        return out;
    }

    void accept();
    void acceptRuntime();
    ~Impl()
    {
        if (!runtimePath.empty())
            std::remove(runtimePath.c_str());
    }

    // One more connection from this address, opening, unless it holds its share of connections or of opening ones
    // already.
    bool admit(const std::string& address)
    {
        std::lock_guard g(addressesMutex);
        auto& count = perAddress[address];
        if (count.open >= cfg.connectionsPerAddress() || count.opening >= cfg.openingPerAddress()) {
            if (count.open == 0)
                perAddress.erase(address);
            return false;
        }
        ++count.open;
        ++count.opening;
        return true;
    }
    // A connection of this address has sent its first request's header.
    void opened(const std::string& address)
    {
        std::lock_guard g(addressesMutex);
        if (const auto it = perAddress.find(address); it != perAddress.end())
            --it->second.opening;
    }
    void leave(const std::string& address, bool opening)
    {
        std::lock_guard g(addressesMutex);
        const auto it = perAddress.find(address);
        if (it == perAddress.end())
            return;
        it->second.opening -= opening;
        if (--it->second.open <= 0)
            perAddress.erase(it);
    }

    // Destroyed bottom up: workers finish first (they post to the I/O contexts), then the connections the
    // contexts still hold, which use the TLS context and the counter.
    const Config& cfg;
    const Router& router;
    PgAsyncPool& db;
    std::atomic<int> connections{0};
    // The edge functions' own connections, on a socket of their own: bounded apart, never a client address's.
    std::atomic<int> runtimeConnections{0};
    // Cleared once the I/O threads end: a pool's grant then posts nothing to their contexts.
    std::shared_ptr<std::atomic<bool>> serving = std::make_shared<std::atomic<bool>>(true);
    std::mutex addressesMutex;
    struct AddressConnections
    {
        int open = 0;
        int opening = 0; // of them, still in their handshake or first header
    };
    std::unordered_map<std::string, AddressConnections> perAddress;
    BodyBudget bodies{cfg};
    IdleConnections idleConnections;
    IdleTrim idle{kQuietBeforeTrim};
    ssl::context sslCtx{ssl::context::tls_server};
    unsigned threads;
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<std::unique_ptr<Deadlines>> deadlines; // one per context, destroyed before it
    unsigned nextContext = 0;
    tcp::acceptor acceptor;
    net::local::stream_protocol::acceptor runtimeAcceptor;
    std::string runtimePath; // removed when the server ends
    WorkQueue work;
};

namespace {

// A client's connection, over TLS; or one of the edge functions' own, in plain HTTP over the server's local socket.
using ClientStream = beast::ssl_stream<tcp::socket>;
using RuntimeStream = net::local::stream_protocol::socket;

ClientStream openStream(tcp::socket socket, ssl::context& tls)
{
    return ClientStream(std::move(socket), tls);
}
RuntimeStream openStream(RuntimeStream socket, ssl::context&)
{
    return socket;
}

template <class Stream> class Session : public Expiring, public std::enable_shared_from_this<Session<Stream>>
{
    static constexpr bool kRuntime = std::is_same_v<Stream, RuntimeStream>;
    using std::enable_shared_from_this<Session<Stream>>::shared_from_this;
    using std::enable_shared_from_this<Session<Stream>>::weak_from_this;

public:
    // Admitted already under its address (HttpServer::Impl::admit), which it leaves when it ends; the function
    // runtime's under its own count.
    template <class Socket>
    Session(HttpServer::Impl& server, Socket socket, std::string remote, Deadlines& deadlines)
        : m_server(server), m_deadlines(deadlines), m_stream(openStream(std::move(socket), server.sslCtx)),
          m_wait(m_stream.get_executor()), m_remote(std::move(remote))
    {
        ++open();
        m_idleHome.push_back({{}, &m_idleHome});
        m_idleEntry = m_idleHome.begin();
    }
    ~Session() override
    {
        m_server.idleConnections.leave(m_idleHome, m_idleEntry);
        requestEnded();
        releaseBody();
        if constexpr (!kRuntime)
            m_server.leave(m_remote, m_opening);
        --open();
    }

    // On the connection's own I/O thread.
    void start()
    {
        m_deadlines.add(weak_from_this());
        m_idleEntry->close = [weak = weak_from_this(), ex = m_stream.get_executor()] {
            net::post(ex, [weak] {
                if (const auto self = weak.lock())
                    self->evict();
            });
        };
        expiresAfter(std::chrono::seconds(m_server.cfg.headerTimeoutSeconds));
        if constexpr (kRuntime) {
            nextRequest();
        } else {
            m_server.idleConnections.enterOpening(m_idleHome);
            beast::error_code ignored;
            socket().set_option(tcp::no_delay(true), ignored);
            m_stream.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
                if (ec)
                    return self->closeNow();
                self->nextRequest();
            });
        }
    }

    void expireIfDue(Clock::time_point now) override
    {
        if (now >= m_deadline)
            closeNow();
    }

private:
    auto& socket() { return beast::get_lowest_layer(m_stream); }
    std::atomic<int>& open() { return kRuntime ? m_server.runtimeConnections : m_server.connections; }
    void expiresAfter(Clock::duration d) { m_deadline = Clock::now() + d; }
    void expiresNever() { m_deadline = Clock::time_point::max(); }
    // Closing the function runtime's connection would free no client slot: its entry stays home. One still opening
    // stays among those.
    void becomeIdle()
    {
        if constexpr (!kRuntime)
            if (!m_opening)
                m_server.idleConnections.enter(m_idleHome);
    }

    // Its first request's header is in: from now on it is closed for a new client only while idle.
    void opened()
    {
        if (!m_opening)
            return;
        m_opening = false;
        m_server.idleConnections.leave(m_idleHome, m_idleEntry);
        m_server.opened(m_remote);
    }

    // Asked for its slot by a new client. An idle one keeps it once any of a next request has come: closed, it would
    // leave that request unanswered.
    void evict()
    {
        if (!m_opening && (m_inRequest || m_buffer.size() > 0 || bytesArrived()))
            return;
        closeNow();
    }

    // Bytes received and not read yet, in the socket or in the TLS layer (a record read in part).
    bool bytesArrived()
    {
        int queued = 0;
        if (::ioctl(socket().native_handle(), FIONREAD, &queued) == 0 && queued > 0)
            return true;
        if constexpr (!kRuntime) {
            SSL* ssl = m_stream.native_handle();
            return SSL_has_pending(ssl) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0;
        }
        return false;
    }

    // Waits for the first byte of the next request with the idle time-out, then reads its header block.
    void nextRequest()
    {
        if (m_buffer.size() > 0)
            return readHeader();
        expiresAfter(std::chrono::seconds(m_server.cfg.idleTimeoutSeconds));
        becomeIdle();
        m_stream.async_read_some(m_buffer.prepare(8192), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (!self->m_opening)
                self->m_server.idleConnections.leave(self->m_idleHome, self->m_idleEntry);
            if (ec)
                return self->closeNow();
            self->m_buffer.commit(n);
            self->readHeader();
        });
    }

    void readHeader()
    {
        m_header.emplace();
        m_header->header_limit(kHeaderLimit);
        // The route decides the body limit once the header block is in; the parser must not refuse first.
        m_header->body_limit(boost::none);
        m_req = std::make_shared<Request>();
        m_req->remote_addr = m_remote;
        m_res = Response{};
        m_inRequest = true;
        m_close = false;
        expiresAfter(std::chrono::seconds(m_server.cfg.headerTimeoutSeconds));
        http::async_read_header(m_stream, m_buffer, *m_header,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec)
    {
        if (!ec) {
            requestStarted();
            opened();
        }
        if (ec == http::error::header_limit)
            return fail(431, "Request header fields too large");
        if (ec == http::error::end_of_stream || ec == net::error::eof ||
            ec.category() == net::error::get_ssl_category() || ec == net::error::connection_reset ||
            ec == net::error::operation_aborted || ec == ssl::error::stream_truncated)
            return closeNow();
        if (ec)
            return fail(400, "Malformed request");
        const auto& msg = m_header->get();
        size_t fields = 0;
        for (auto it = msg.begin(); it != msg.end(); ++it)
            ++fields;
        if (fields > kMaxFields)
            return fail(431, "Too many header fields");
        Request& req = *m_req;
        req.method = std::string(msg.method_string());
        const std::string_view target = msg.target();
        if (!parseTarget(kRuntime ? originForm(target) : target, req))
            return fail(400, "Invalid request target");
        for (const auto& field : msg)
            req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
        m_head = req.method == "HEAD";
        m_keepAlive = m_header->keep_alive();
        m_hasBody = m_header->chunked() || m_header->content_length().value_or(0) > 0;
        m_route = m_server.router.match(req);
        if (!m_route) {
            sendError(m_res, 404, "Not found");
            return respond();
        }
        m_enqueued = Clock::now();
        if (m_route->nonBlocking)
            return m_hasBody ? gateHere() : runHere();
        if (!m_hasBody)
            return runOnWorker(true);
        runOnWorker(false);
    }

    // A non-blocking route's gate, on this thread; the body is read only if it lets the caller through.
    void gateHere()
    {
        BodyGrant grant;
        m_req->nonBlocking = true;
        try {
            answering(m_res, [&] { grant = gate(m_res); });
        } catch (const NeedsWorker&) {
            m_req->nonBlocking = false;
            m_res = Response{};
            return runOnWorker(false);
        }
        m_req->nonBlocking = false;
        if (m_res.status >= 0)
            return respond();
        readBody(std::move(grant));
    }

    // A non-blocking route's handler, on this thread: its statements go to the database from here and its answer
    // is made here, with no worker thread in between. A handler that would block is run on a worker instead.
    void runHere()
    {
        Response res;
        m_req->nonBlocking = true;
        try {
            answering(res, [&] { m_route->handler(*m_req, res); });
        } catch (const NeedsWorker& e) {
            m_req->nonBlocking = false;
            if (!e.ticket)
                return runOnWorker(true);
            watchPeer();
            return waitForConnection(true, e.ticket);
        }
        m_req->nonBlocking = false;
        auto pending = std::move(res.pending);
        auto deferred = std::move(res.deferred);
        m_res = std::move(res);
        if (deferred)
            return runDeferred(std::move(deferred));
        if (!pending)
            return respond();
        m_cancel = std::make_shared<RequestCancel>();
        auto answer = [self = shared_from_this(), pending](std::vector<PgResult>& results,
                                                           std::optional<PgError>& failure) {
            self->answering(self->m_res, [&] {
                if (failure)
                    pending->failed(*failure, self->m_res);
                else
                    pending->then(results, self->m_res);
            });
            self->respond();
        };
        Share caller = std::move(pending->caller);
        m_server.db.run(m_stream.get_executor(), std::move(pending->statements), m_cancel, std::move(answer),
                        std::move(caller));
        watchPeer();
    }

    // The route's gate: what it takes of a body from this caller, known from the header block alone. A route
    // without one takes no body; an unknown caller's body is never more than a few kB.
    BodyGrant gate(Response& res)
    {
        BodyGrant grant;
        if (m_route->gate)
            grant = m_route->gate(*m_req, res);
        else
            sendError(res, 413, "Payload too large");
        if (grant.limit < 0) {
            if (res.status < 0)
                sendError(res, 403, "Forbidden");
            // Refused before the body: whatever a client sent along is never taken for a page.
            res.headers.erase("X-Content-Type-Options");
            res.set_header("X-Content-Type-Options", "nosniff");
        } else if (grant.owner.empty()) {
            grant.limit = std::min(grant.limit, kUnknownCallerBody);
        }
        return grant;
    }

    // Runs a step of the request; a failure it throws becomes its answer in res. NeedsWorker, which is no
    // std::exception, goes on to the caller.
    template <class F> void answering(Response& res, F&& step)
    {
        try {
            step();
        } catch (const PgError& e) {
            res = Response{};
            sendUnavailableOr500(res, e);
        } catch (const std::exception& e) {
            logError("http: " + m_req->method + " " + m_req->path + ": " + e.what());
            res = Response{};
            sendError(res, 500, "Internal error");
        }
    }

    // The route's gate, and unless a body must be read first, the handler; the answer comes back to the strand.
    void runOnWorker(bool handle, std::shared_ptr<PoolTicket> granted = {})
    {
        m_cancel = std::make_shared<RequestCancel>();
        m_cancel->granted(std::move(granted));
        const bool queued = m_server.work.post(
            [self = shared_from_this(), handle, cancel = m_cancel] { self->work(handle, cancel.get()); });
        if (!queued) {
            sendError(m_res, 503, "Server busy");
            return respond();
        }
        if (handle)
            watchPeer();
    }

    void work(bool handle, RequestCancel* cancel)
    {
        const Request& req = *m_req;
        Response res;
        BodyGrant grant;
        RequestCancel::current() = cancel;
        answering(res, [&] {
            if (Clock::now() - m_enqueued > std::chrono::milliseconds(m_server.cfg.poolWaitMs)) {
                sendError(res, 503, "Server busy");
            } else if (!handle) {
                grant = gate(res);
            }
            if (handle && res.status < 0) {
                m_route->handler(req, res);
                if (res.status < 0 && res.runAgainIn.count() <= 0 && !res.deferred)
                    res.status = 200;
            }
        });
        RequestCancel::current() = nullptr;
        if (auto ticket = cancel->queued())
            return net::post(m_stream.get_executor(),
                             [self = shared_from_this(), handle, ticket] { self->waitForConnection(handle, ticket); });
        net::post(m_stream.get_executor(),
                  [self = shared_from_this(), handle, grant = std::move(grant), res = std::move(res)]() mutable {
                      self->m_res = std::move(res);
                      if (handle && self->m_res.deferred)
                          return self->runDeferred(std::move(self->m_res.deferred));
                      if (handle && self->m_res.status < 0)
                          return self->runAgainLater();
                      if (handle || self->m_res.status >= 0)
                          return self->respond();
                      self->readBody(std::move(grant));
                  });
    }

    // The run found no database connection it may take and left a ticket in the pool's queue: the request waits
    // here, holding no worker, until the ticket is granted (then it runs again and takes that connection) or the
    // pool's wait is over (503).
    void waitForConnection(bool handle, std::shared_ptr<PoolTicket> ticket)
    {
        m_queued = ticket;
        m_wait.expires_after(std::chrono::milliseconds(m_server.cfg.poolWaitMs));
        m_wait.async_wait([self = shared_from_this(), ticket](beast::error_code ec) {
            if (ec || self->m_queued != ticket || !ticket->abandon())
                return; // granted first: its run follows
            self->m_queued.reset();
            self->m_res = Response{};
            sendError(self->m_res, 503, "Server busy");
            self->respond();
        });
        ticket->whenGranted([serving = m_server.serving, ex = m_stream.get_executor(), weak = weak_from_this(), handle,
                             granted = ticket.get()] {
            if (!*serving)
                return;
            net::post(ex, [weak, handle, granted] {
                const auto self = weak.lock();
                if (!self || self->m_queued.get() != granted)
                    return;
                self->m_wait.cancel();
                self->m_enqueued = Clock::now();
                if (self->m_peerGone) {
                    self->m_queued.reset();
                    return self->closeNow();
                }
                self->runOnWorker(handle, std::move(self->m_queued));
            });
        });
    }

    // Work that answers later on this thread. The connection holds it weakly: what it waits on holds it, and it
    // holds the connection until it answers.
    void runDeferred(std::shared_ptr<AsyncWork> work)
    {
        m_res = Response{};
        m_deferred = work;
        work->start(m_stream.get_executor(), [self = shared_from_this()](Response res) {
            self->m_deferred.reset();
            self->m_res = std::move(res);
            self->respond();
        });
        watchPeer();
    }

    // The handler asked for a wait: a timer here keeps it, then a worker handles the request again.
    void runAgainLater()
    {
        const auto wait = m_res.runAgainIn;
        m_res = Response{};
        ++m_req->resumed;
        m_wait.expires_after(wait);
        m_wait.async_wait([self = shared_from_this()](beast::error_code) {
            self->m_enqueued = Clock::now();
            self->runOnWorker(true);
        });
    }

    void readBody(BodyGrant grant)
    {
        const auto length = m_header->content_length();
        if (length && static_cast<long long>(*length) > grant.limit)
            return fail(413, "Payload too large");
        if (m_req->get_header_value("Expect") == "100-continue") {
            // Small and rare: a plain synchronous write would block the I/O thread, so it goes out async.
            auto cont = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            expiresAfter(kWriteTimeout);
            return net::async_write(
                m_stream, net::buffer(*cont),
                [self = shared_from_this(), cont, grant = std::move(grant)](beast::error_code ec, size_t) mutable {
                    if (ec)
                        return self->closeNow();
                    self->startBody(std::move(grant));
                });
        }
        startBody(std::move(grant));
    }

    void startBody(BodyGrant grant)
    {
        m_body.emplace(std::move(*m_header));
        m_body->body_limit(static_cast<std::uint64_t>(std::max(0LL, grant.limit)));
        m_bodyStart = Clock::now();
        m_bodyKind = grant.upload ? BodyBudget::Upload : BodyBudget::Json;
        m_bodyOwner = std::move(grant.owner);
        if (!holdBody())
            return fail(503, "Server busy");
        readBody(m_buffer.size() < m_body->content_length().value_or(0));
    }

    // Each part of a body still on its way is acknowledged at once: a client without TCP_NODELAY (Qt's, for one)
    // holds the next part of a large body until the last is acknowledged, and the delayed ACK took 40 ms or more.
    void readBody(bool more)
    {
        if (more) {
            const int one = 1;
            ::setsockopt(socket().native_handle(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        }
        http::async_read_some(m_stream, m_buffer, *m_body, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (!ec && !self->holdBody())
                return self->fail(503, "Server busy");
            if (ec || self->m_body->is_done())
                return self->onBody(ec);
            self->readBody(true);
        });
    }

    // Counts the body read so far against the server's budget for bodies, and moves the deadline by what came:
    // past the grace time a body keeps the minimum rate, and at no time may it stall long, so that neither a
    // trickle nor a body stopped short of its end holds the connection and its budget. False when the budget (or
    // its owner's share of it) has no room for what came.
    bool holdBody()
    {
        const long long bytes = static_cast<long long>(m_body->get().body().size() + m_buffer.size());
        const long long more = bytes - m_bodyHeld;
        if (more > 0 && !m_server.bodies.take(m_bodyOwner, m_bodyKind, more))
            return false;
        m_bodyHeld = std::max(bytes, m_bodyHeld);
        auto deadline = m_bodyStart + kBodyTimeout;
        if (const int rate = m_server.cfg.minBodyRate; rate > 0)
            deadline = std::min(deadline, m_bodyStart + kBodyGrace + std::chrono::milliseconds(bytes * 1000 / rate));
        if (const int stall = m_server.cfg.bodyStallSeconds; stall > 0)
            deadline = std::min(deadline, Clock::now() + std::chrono::seconds(stall));
        m_deadline = deadline;
        return true;
    }
    void releaseBody()
    {
        if (m_bodyHeld > 0)
            m_server.bodies.give(m_bodyOwner, m_bodyKind, m_bodyHeld);
        m_bodyHeld = 0;
    }

    void onBody(beast::error_code ec)
    {
        if (ec == http::error::body_limit)
            return fail(413, "Payload too large");
        if (ec == net::error::eof || ec == http::error::end_of_stream ||
            ec.category() == net::error::get_ssl_category() || ec == net::error::connection_reset ||
            ec == net::error::operation_aborted || ec == ssl::error::stream_truncated ||
            ec == http::error::partial_message)
            return closeNow();
        if (ec)
            return fail(400, "Malformed request body");
        m_req->body = std::move(m_body->get().body());
        m_body.reset();
        m_hasBody = false; // read: the connection can carry the next request
        if (m_req->is_multipart_form_data() &&
            !parseMultipart(m_req->body, m_req->get_header_value("Content-Type"), m_req->files)) {
            m_close = !m_keepAlive;
            sendError(m_res, 400, "Malformed multipart body");
            return respond();
        }
        m_enqueued = Clock::now();
        if (m_route->nonBlocking)
            return runHere();
        runOnWorker(true);
    }

    // While a handler runs, a read on the idle socket notices the client leaving and cancels its statement.
    // Bytes that arrive instead (the next request) stay in the buffer for the parser.
    void watchPeer()
    {
        if (m_buffer.size() > 0 || m_watching)
            return;
        m_watching = true;
        expiresNever();
        m_stream.async_read_some(m_buffer.prepare(8192), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->m_watching = false;
            self->m_server.idleConnections.leave(self->m_idleHome, self->m_idleEntry);
            if (ec) {
                self->m_peerGone = true;
                if (self->m_cancel)
                    self->m_cancel->clientGone();
                if (const auto work = self->m_deferred.lock())
                    work->abort();
                if (!self->m_inRequest)
                    self->closeNow();
                return;
            }
            self->m_buffer.commit(n);
            if (!self->m_inRequest)
                self->readHeader();
        });
    }

    // Answers and closes: after a framing or limit error the rest of the stream cannot be trusted.
    void fail(int status, const std::string& message)
    {
        m_close = true;
        m_body.reset();
        releaseBody();
        m_res = Response{};
        sendError(m_res, status, message);
        m_res.set_header("X-Content-Type-Options", "nosniff");
        if (!m_req)
            m_req = std::make_shared<Request>();
        respond();
    }

    void respond()
    {
        if (m_res.status < 0) // the handler answered nothing else
            m_res.status = 200;
        if (m_res.status == 503 && !m_res.headers.count("Retry-After"))
            m_res.set_header("Retry-After", "1");
        applyByteRange(*m_req, m_res);
        // An unread body would be taken for the next request.
        if (m_hasBody || !m_keepAlive || m_peerGone)
            m_close = true;
        serialize(m_res, m_head, m_close, m_out);
        expiresAfter(kWriteTimeout);
        net::async_write(m_stream, net::buffer(m_out),
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->onWritten(ec); });
    }

    void onWritten(beast::error_code ec)
    {
        requestEnded();
        releaseBody();
        // Kept for the next answer unless a large one grew it.
        if (m_out.capacity() > kKeptAnswerBuffer)
            std::string().swap(m_out);
        else
            m_out.clear();
        m_req.reset();
        m_res = Response{};
        m_inRequest = false;
        m_cancel.reset();
        if (ec || m_peerGone)
            return closeNow();
        if (m_close && m_hasBody) {
            m_drainEnd = Clock::now() + kDrainTotal;
            return drain(0);
        }
        if (m_close)
            return shutdown();
        if (m_watching) {
            // The watch read already waits for the next request's first byte.
            expiresAfter(std::chrono::seconds(m_server.cfg.idleTimeoutSeconds));
            becomeIdle();
            return;
        }
        nextRequest();
    }

    // After an answer that refused the body: what the client still sends is dropped until it stops, up to a bound
    // of bytes and of time.
    void drain(size_t dropped)
    {
        if (dropped >= kDrainLimit)
            return closeNow();
        m_buffer.consume(m_buffer.size());
        m_deadline = std::min(Clock::now() + kDrainIdle, m_drainEnd);
        m_stream.async_read_some(m_buffer.prepare(64 * 1024),
                                 [self = shared_from_this(), dropped](beast::error_code ec, size_t n) {
                                     if (ec)
                                         return self->closeNow();
                                     self->drain(dropped + n);
                                 });
    }

    void shutdown()
    {
        if constexpr (kRuntime) {
            closeNow();
        } else {
            expiresAfter(kShutdownTimeout);
            m_stream.async_shutdown([self = shared_from_this()](beast::error_code) { self->closeNow(); });
        }
    }

    // Pending reads and writes end with operation_aborted, and their handlers close the session.
    void closeNow()
    {
        expiresNever();
        beast::error_code ec;
        socket().shutdown(tcp::socket::shutdown_both, ec);
        socket().close(ec);
    }

    void requestStarted()
    {
        if (!m_counted) {
            m_counted = true;
            m_server.idle.begin();
        }
    }
    void requestEnded()
    {
        if (m_counted) {
            m_counted = false;
            m_server.idle.end(Clock::now());
        }
    }

    HttpServer::Impl& m_server;
    Deadlines& m_deadlines;
    // Time-outs are this deadline, which the I/O thread's sweep checks: a Beast tcp_stream would arm a timer
    // around every read and write.
    Clock::time_point m_deadline = Clock::time_point::max();
    Stream m_stream;
    net::steady_timer m_wait; // a handler's wait before it runs again (Response::runAgainIn)
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_header;
    std::optional<http::request_parser<http::string_body>> m_body;
    std::shared_ptr<Request> m_req;
    Response m_res;
    const Router::Route* m_route = nullptr;
    std::shared_ptr<RequestCancel> m_cancel;
    std::shared_ptr<PoolTicket> m_queued; // while the request waits in a pool's queue
    std::weak_ptr<AsyncWork> m_deferred;
    std::string m_out;
    std::string m_remote;
    Clock::time_point m_enqueued;
    Clock::time_point m_bodyStart;
    Clock::time_point m_drainEnd;
    long long m_bodyHeld = 0; // of the server's budget for bodies
    BodyBudget::Kind m_bodyKind = BodyBudget::Json;
    std::string m_bodyOwner; // whose share of the budget m_bodyHeld counts against
    // This connection's entry in the server's idle connections: here while it is not idle.
    IdleConnections::Home m_idleHome;
    IdleConnections::Home::iterator m_idleEntry;
    bool m_head = false;
    bool m_keepAlive = true;
    bool m_hasBody = false;
    bool m_close = false;
    bool m_inRequest = false;
    bool m_watching = false;
    bool m_peerGone = false;
    bool m_counted = false;     // this request is counted in the server's IdleTrim
    bool m_opening = !kRuntime; // in its TLS handshake or its first request's header
};

} // namespace

void HttpServer::Impl::accept()
{
    const size_t index = nextContext++ % contexts.size();
    acceptor.async_accept(*contexts[index], [this, index](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (!ec) {
            const std::string address = remoteAddress(socket);
            bool admitted = admit(address);
            // With every slot taken, the oldest connection still opening, else the one idle longest, gives its slot
            // to the new one (which passes the bound for a moment when that one turns out busy after all).
            if (admitted && connections.load() >= cfg.maxConnections && !idleConnections.closeOldest()) {
                leave(address, true);
                admitted = false;
            }
            if (!admitted) {
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                auto session =
                    std::make_shared<Session<ClientStream>>(*this, std::move(socket), address, *deadlines[index]);
                net::dispatch(*contexts[index], [session] { session->start(); });
            }
        }
        accept();
    });
}

// The function runtime's connections: only the server's own user can open the socket; past the runtime's cap, a new
// one is closed at once, and the function answers that the server is unavailable.
void HttpServer::Impl::acceptRuntime()
{
    const size_t index = nextContext++ % contexts.size();
    runtimeAcceptor.async_accept(*contexts[index], [this, index](beast::error_code ec, RuntimeStream socket) {
        if (ec == net::error::operation_aborted || !runtimeAcceptor.is_open())
            return;
        if (!ec) {
            if (runtimeConnections.load() >= cfg.maxFunctionConnections) {
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                // As the functions reached the server before: from this machine.
                auto session =
                    std::make_shared<Session<RuntimeStream>>(*this, std::move(socket), "127.0.0.1", *deadlines[index]);
                net::dispatch(*contexts[index], [session] { session->start(); });
            }
        }
        acceptRuntime();
    });
}

HttpServer::HttpServer(const Config& cfg, const Router& router, PgAsyncPool& db)
    : m_impl(std::make_unique<Impl>(cfg, router, db))
{
    auto& ctx = m_impl->sslCtx;
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // AES-128-GCM first: as safe as the 256-bit suite OpenSSL puts first, and a quarter cheaper per byte, which
    // is much of the TLS work of an answer. A client that lists ChaCha20 first (no AES instructions) keeps it.
    if (SSL_CTX_set_ciphersuites(ctx.native_handle(),
                                 "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256") != 1)
        throw std::runtime_error("cannot set the TLS cipher suites");
    SSL_CTX_set_options(ctx.native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_PRIORITIZE_CHACHA);
    ctx.use_certificate_chain_file(cfg.certPath().string());
    ctx.use_private_key_file(cfg.keyPath().string(), ssl::context::pem);
}

HttpServer::~HttpServer() = default;

void HttpServer::listen(const std::string& address, int port)
{
    const tcp::endpoint endpoint(net::ip::make_address(address), static_cast<unsigned short>(port));
    auto& acceptor = m_impl->acceptor;
    acceptor.open(endpoint.protocol());
    // SO_REUSEADDR only lets a restart bind past TIME_WAIT; on Linux it never shares a listening port.
    acceptor.set_option(net::socket_base::reuse_address(true));
    beast::error_code ec;
    acceptor.bind(endpoint, ec);
    if (ec == net::error::address_in_use)
        throw std::runtime_error("port " + std::to_string(port) + " on " + address +
                                 " is already in use (is another vantiro-backend serving?)");
    if (ec)
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
    acceptor.listen(net::socket_base::max_listen_connections);
}

void HttpServer::adopt(int fd, int port)
{
    // Not passed on to the functions' Deno processes.
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        throw std::runtime_error("the listening socket handed over (descriptor " + std::to_string(fd) +
                                 ") is not open");
    auto& acceptor = m_impl->acceptor;
    beast::error_code ec;
    acceptor.assign(tcp::v4(), fd, ec);
    const auto bound = ec ? tcp::endpoint() : acceptor.local_endpoint(ec);
    if (ec || bound.port() != port)
        throw std::runtime_error("the listening socket handed over (descriptor " + std::to_string(fd) +
                                 ") is not on port " + std::to_string(port));
    acceptor.listen(net::socket_base::max_listen_connections);
}

void HttpServer::listenForFunctions(const std::string& path)
{
    std::remove(path.c_str()); // left by a server of this process id that ended without removing it
    auto& acceptor = m_impl->runtimeAcceptor;
    const net::local::stream_protocol::endpoint endpoint(path);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    m_impl->runtimePath = path;
    // Not passed on to the functions' Deno processes, which only connect to it.
    ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
    acceptor.listen(net::socket_base::max_listen_connections);
}

void HttpServer::run()
{
    auto& first = *m_impl->contexts[0];
    net::signal_set signals(first, SIGINT, SIGTERM);
    signals.async_wait([this](beast::error_code ec, int) {
        if (!ec)
            stop();
    });
    m_impl->accept();
    if (m_impl->runtimeAcceptor.is_open())
        m_impl->acceptRuntime();
    // A context without connections must keep running until stop().
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    for (auto& c : m_impl->contexts)
        guards.push_back(net::make_work_guard(*c));
    for (auto& d : m_impl->deadlines)
        d->start();
    std::vector<std::thread> io;
    for (size_t i = 1; i < m_impl->contexts.size(); ++i)
        io.emplace_back([this, i] { m_impl->contexts[i]->run(); });
    first.run();
    for (auto& t : io)
        t.join();
    // Runs left waiting for a database connection hold their sessions; they go while the contexts are there.
    *m_impl->serving = false;
    m_impl->db.dropWaiting();
}

void HttpServer::stop()
{
    net::post(*m_impl->contexts[0], [this] {
        beast::error_code ec;
        m_impl->acceptor.close(ec);
        m_impl->runtimeAcceptor.close(ec);
        for (auto& c : m_impl->contexts)
            c->stop();
    });
}

} // namespace vb
