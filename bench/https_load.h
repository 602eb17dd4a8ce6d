#pragma once

// Closed-loop HTTPS load: many keep-alive connections multiplexed on a few threads, one request in flight per
// connection. A thread per connection would take from the server the cores whose throughput is being measured.
#include "core_split.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;

using HttpRequest = http::request<http::string_body>;

struct HttpsLoad
{
    std::string host = "localhost"; // also the name the server's certificate must carry
    int port = 0;
    std::string caFile;
    int threads = 4;    // at most; never more than there are connections
    bool warmUp = true; // each connection connects and sends one request before the window opens
    std::chrono::seconds timeout{30};
    std::vector<int> cores; // the client threads run only there; empty: anywhere
};

// What one connection saw in the measured window.
struct ClientRecord
{
    std::vector<double> latenciesMs;
    long errors = 0;           // a status >= 300, or a failed or dropped connection (the next request reconnects)
    double firstAnswerMs = -1; // since the window opened
    double lastAnswerMs = 0;
};

// The bytes of a REST request as the application sends it: its API key, the caller's token, and a JSON body when
// one is given. Serialized once: the clients send the same few requests over and over.
inline std::string restRequest(const HttpsLoad& load, http::verb method, const std::string& target,
                               const std::string& apiKey, const std::string& token, const std::string& jsonBody = "")
{
    HttpRequest req{method, target, 11};
    req.set(http::field::host, load.host + ":" + std::to_string(load.port));
    req.set(http::field::accept, "*/*");
    req.set(http::field::user_agent, "vantiro-bench");
    req.set("apikey", apiKey);
    req.set(http::field::authorization, "Bearer " + token);
    if (!jsonBody.empty()) {
        req.set(http::field::content_type, "application/json");
        req.body() = jsonBody;
    }
    req.prepare_payload();
    std::ostringstream out;
    out << req;
    return out.str();
}

// The value below which a share q of the sorted latencies fall.
inline double percentile(const std::vector<double>& sorted, double q)
{
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * q))];
}

namespace detail {

using Clock = std::chrono::steady_clock;
// The concrete executor throughout: no type-erased executor copied on every operation.
using Executor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<net::ip::tcp, Executor>;
template <typename T> using Task = net::awaitable<T, Executor>;
constexpr net::use_awaitable_t<Executor> kAwait;

inline double msSince(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class Connection
{
public:
    Connection(net::io_context& io, ssl::context& tls, const net::ip::tcp::resolver::results_type& endpoints,
               const HttpsLoad& load)
        : m_io(io), m_tls(tls), m_endpoints(endpoints), m_load(load)
    {
    }

    // Sends one request and reads its answer, connecting first when there is no open connection. False on any error.
    Task<bool> exchange(const std::string& request)
    {
        m_busySince = Clock::now();
        try {
            if (!m_stream)
                co_await connect();
            co_await net::async_write(*m_stream, net::buffer(request), kAwait);
            m_response = {};
            co_await http::async_read(*m_stream, m_buffer, m_response, kAwait);
            m_busySince.reset();
            if (!m_response.keep_alive())
                close();
            co_return m_response.result_int() < 300;
        } catch (const boost::system::system_error&) {
            m_busySince.reset();
            close();
            co_return false;
        }
    }

    void close()
    {
        m_stream.reset();
        m_buffer.clear();
    }

    // From the connection's own thread: a request past the timeout fails, and the next one reconnects.
    void abortIfOverdue(Clock::time_point now)
    {
        if (m_stream && m_busySince && now - *m_busySince > m_load.timeout) {
            boost::system::error_code ignored;
            m_stream->lowest_layer().close(ignored);
        }
    }

private:
    Task<void> connect()
    {
        m_stream.emplace(m_io.get_executor(), m_tls);
        // SNI and the name check, as any client of the real server does.
        if (!SSL_set_tlsext_host_name(m_stream->native_handle(), m_load.host.c_str()))
            throw boost::system::system_error(
                beast::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category()));
        m_stream->set_verify_callback(ssl::host_name_verification(m_load.host));
        co_await net::async_connect(m_stream->next_layer(), m_endpoints, kAwait);
        m_stream->next_layer().set_option(net::ip::tcp::no_delay(true));
        co_await m_stream->async_handshake(ssl::stream_base::client, kAwait);
    }

    net::io_context& m_io;
    ssl::context& m_tls;
    const net::ip::tcp::resolver::results_type& m_endpoints;
    const HttpsLoad& m_load;
    std::optional<ssl::stream<Socket>> m_stream;
    std::optional<Clock::time_point> m_busySince;
    beast::flat_buffer m_buffer;
    http::response<http::string_body> m_response;
};

} // namespace detail

// Runs `clients` connections for `seconds`: connection i sends nextRequest(i) (see restRequest()) again as soon as its
// previous answer is in. nextRequest is called on the connection's thread, for different connections at once.
// `elapsed` gets the window's length in seconds, up to the last answer to a request sent inside it. windowOpens and
// windowCloses run on the calling thread around the window, after the connections' handshakes and warm-up.
inline std::vector<ClientRecord> runHttpsLoad(const HttpsLoad& load, int clients, double seconds,
                                              const std::function<const std::string&(int)>& nextRequest,
                                              double& elapsed, const std::function<void()>& windowOpens = {},
                                              const std::function<void()>& windowCloses = {})
{
    using detail::Clock;
    using detail::Task;
    ssl::context tls{ssl::context::tls_client};
    tls.load_verify_file(load.caFile);
    tls.set_verify_mode(ssl::verify_peer);

    const int threads = std::clamp(load.threads, 1, clients);
    std::vector<std::unique_ptr<net::io_context>> contexts;
    for (int t = 0; t < threads; ++t)
        contexts.push_back(std::make_unique<net::io_context>(1));
    const auto endpoints = net::ip::tcp::resolver(*contexts.front()).resolve(load.host, std::to_string(load.port));
    std::vector<std::unique_ptr<detail::Connection>> connections;
    for (int i = 0; i < clients; ++i)
        connections.push_back(std::make_unique<detail::Connection>(*contexts[i % threads], tls, endpoints, load));

    // Runs perConnection(i) for every connection on its thread until all have returned, with one timer a thread that
    // fails requests past the timeout (rather than a timer armed around every read and write). `meanwhile` runs on
    // the calling thread.
    const auto runPhase = [&](const std::function<Task<void>(int)>& perConnection,
                              const std::function<void()>& meanwhile) {
        std::vector<int> busy(threads, 0); // per thread: only that thread's coroutines touch it
        for (int i = 0; i < clients; ++i) {
            ++busy[i % threads];
            const auto one = [&, i]() -> Task<void> {
                co_await perConnection(i);
                --busy[i % threads];
            };
            net::co_spawn(*contexts[i % threads], one, net::detached);
        }
        for (int t = 0; t < threads; ++t) {
            const auto watch = [&, t]() -> Task<void> {
                net::basic_waitable_timer<Clock, net::wait_traits<Clock>, detail::Executor> tick(
                    contexts[t]->get_executor());
                while (busy[t] > 0) {
                    tick.expires_after(std::chrono::milliseconds(250));
                    co_await tick.async_wait(detail::kAwait);
                    for (int i = t; i < clients; i += threads)
                        connections[i]->abortIfOverdue(Clock::now());
                }
            };
            net::co_spawn(*contexts[t], watch, net::detached);
        }
        std::vector<std::thread> running;
        for (auto& io : contexts)
            running.emplace_back([&io, &load] {
                pinThisThread(load.cores);
                io->run();
            });
        meanwhile();
        for (auto& t : running)
            t.join();
        for (auto& io : contexts)
            io->restart();
    };

    if (load.warmUp) {
        const auto warm = [&](int i) -> Task<void> { co_await connections[i]->exchange(nextRequest(i)); };
        runPhase(warm, [] {});
    }

    std::vector<ClientRecord> records(clients);
    std::atomic<bool> stop{false};
    if (windowOpens)
        windowOpens();
    const auto start = Clock::now();
    const auto closedLoop = [&](int i) -> Task<void> {
        auto& conn = *connections[i];
        auto& rec = records[i];
        while (!stop) {
            const auto t0 = Clock::now();
            const bool ok = co_await conn.exchange(nextRequest(i));
            const auto t1 = Clock::now();
            rec.latenciesMs.push_back(detail::msSince(t0, t1));
            if (!ok)
                ++rec.errors;
            if (rec.firstAnswerMs < 0)
                rec.firstAnswerMs = detail::msSince(start, t1);
            rec.lastAnswerMs = detail::msSince(start, t1);
        }
        conn.close();
    };
    const auto window = [&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
    };
    runPhase(closedLoop, window);
    if (windowCloses)
        windowCloses();
    // Up to the last answer: the threads' join also waits for the timers' last tick.
    elapsed = seconds;
    for (const auto& r : records)
        elapsed = std::max(elapsed, r.lastAnswerMs / 1000);
    return records;
}

} // namespace bench
