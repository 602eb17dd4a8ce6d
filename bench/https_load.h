#pragma once

// Closed-loop HTTPS load: many keep-alive connections multiplexed on a few threads, one request in flight per
// connection. A thread per connection would take from the server the cores whose throughput is being measured.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
};

// What one connection saw in the measured window.
struct ClientRecord
{
    std::vector<double> latenciesMs;
    long errors = 0;           // a status >= 300, or a failed or dropped connection (the next request reconnects)
    double firstAnswerMs = -1; // since the window opened
};

// A request with the headers every client sends; the caller adds its own and calls prepare_payload().
inline HttpRequest makeRequest(const HttpsLoad& load, http::verb method, const std::string& target)
{
    HttpRequest req{method, target, 11};
    req.set(http::field::host, load.host + ":" + std::to_string(load.port));
    req.set(http::field::accept, "*/*");
    req.set(http::field::user_agent, "vantiro-bench");
    return req;
}

namespace detail {

using Clock = std::chrono::steady_clock;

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

    // One request and its answer, connecting first when there is no open connection. False on any error.
    net::awaitable<bool> exchange(const HttpRequest& request)
    {
        try {
            if (!m_stream)
                co_await connect();
            beast::get_lowest_layer(*m_stream).expires_after(m_load.timeout);
            co_await http::async_write(*m_stream, request, net::use_awaitable);
            m_response = {};
            co_await http::async_read(*m_stream, m_buffer, m_response, net::use_awaitable);
            if (!m_response.keep_alive())
                close();
            co_return m_response.result_int() < 300;
        } catch (const boost::system::system_error&) {
            close();
            co_return false;
        }
    }

    void close()
    {
        m_stream.reset();
        m_buffer.clear();
    }

private:
    net::awaitable<void> connect()
    {
        m_stream.emplace(m_io, m_tls);
        // SNI and the name check, as any client of the real server does.
        if (!SSL_set_tlsext_host_name(m_stream->native_handle(), m_load.host.c_str()))
            throw boost::system::system_error(
                beast::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category()));
        m_stream->set_verify_callback(ssl::host_name_verification(m_load.host));
        auto& tcp = beast::get_lowest_layer(*m_stream);
        tcp.expires_after(m_load.timeout);
        co_await tcp.async_connect(m_endpoints, net::use_awaitable);
        tcp.socket().set_option(net::ip::tcp::no_delay(true));
        co_await m_stream->async_handshake(ssl::stream_base::client, net::use_awaitable);
    }

    net::io_context& m_io;
    ssl::context& m_tls;
    const net::ip::tcp::resolver::results_type& m_endpoints;
    const HttpsLoad& m_load;
    std::optional<beast::ssl_stream<beast::tcp_stream>> m_stream;
    beast::flat_buffer m_buffer;
    http::response<http::string_body> m_response;
};

} // namespace detail

// Runs `clients` connections for `seconds`: connection i sends nextRequest(i) again as soon as its previous answer
// is in. nextRequest is called on the connection's thread, for different connections at once. `elapsed` gets the
// window's length in seconds, up to the last answer of a request sent inside it.
inline std::vector<ClientRecord> runHttpsLoad(const HttpsLoad& load, int clients, double seconds,
                                              const std::function<const HttpRequest&(int)>& nextRequest,
                                              double& elapsed)
{
    using detail::Clock;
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

    // Until every coroutine spawned on the contexts has returned.
    const auto runAll = [&] {
        std::vector<std::thread> running;
        for (auto& io : contexts)
            running.emplace_back([&io] { io->run(); });
        return running;
    };

    if (load.warmUp) {
        for (int i = 0; i < clients; ++i) {
            const auto warm = [&, i]() -> net::awaitable<void> { co_await connections[i]->exchange(nextRequest(i)); };
            net::co_spawn(*contexts[i % threads], warm, net::detached);
        }
        for (auto& t : runAll())
            t.join();
        for (auto& io : contexts)
            io->restart();
    }

    std::vector<ClientRecord> records(clients);
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        const auto loop = [&, i]() -> net::awaitable<void> {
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
            }
            conn.close();
        };
        net::co_spawn(*contexts[i % threads], loop, net::detached);
    }
    auto running = runAll();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : running)
        t.join();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return records;
}

} // namespace bench
