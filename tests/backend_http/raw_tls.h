// Raw TLS connections and servers of a test's own, for the tests that meet the HTTP layer as a client would.
#pragma once

#include "serve_process.h"
#include "test_env.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httptest {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// One TLS connection that writes raw bytes and reads whatever comes back; from a loopback address of its own when
// given one (as a client elsewhere would be).
class RawTls
{
public:
    explicit RawTls(int port = vt::TestEnv::get().port, const char* suites = nullptr, const char* from = nullptr)
        : m_ctx(ssl::context::tls_client), m_stream(m_ioc, m_ctx)
    {
        m_ctx.load_verify_file(vt::TestEnv::get().caFile);
        if (suites)
            SSL_set_ciphersuites(m_stream.native_handle(), suites);
        m_stream.set_verify_mode(ssl::verify_peer);
        auto& socket = m_stream.lowest_layer();
        socket.open(tcp::v4());
        if (from)
            socket.bind(tcp::endpoint(net::ip::make_address(from), 0));
        socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        SSL_set_tlsext_host_name(m_stream.native_handle(), "localhost");
        m_stream.handshake(ssl::stream_base::client);
    }

    std::string cipher() { return SSL_get_cipher_name(m_stream.native_handle()); }

    bool send(const std::string& bytes)
    {
        boost::system::error_code ec;
        net::write(m_stream, net::buffer(bytes), ec);
        return !ec;
    }

    // Reads until the peer closes or sends nothing for 10 s; with stopAfterOne, until one whole answer is in.
    std::string receive(bool stopAfterOne = false)
    {
        std::string out;
        char buf[16384];
        // Non-blocking, so that a silent peer ends the read here instead of hanging the test.
        m_stream.lowest_layer().non_blocking(true);
        while (true) {
            boost::system::error_code ec;
            const size_t n = m_stream.read_some(net::buffer(buf), ec);
            out.append(buf, n);
            if (ec == net::error::would_block) {
                if (waitReadable(m_stream.lowest_layer().native_handle()))
                    continue;
                ec = net::error::timed_out;
            }
            m_end = ec;
            if (ec)
                break;
            if (stopAfterOne && oneAnswerIn(out))
                break;
        }
        m_stream.lowest_layer().non_blocking(false);
        return out;
    }

    // What came since the last read, without waiting (a TLS record of the handshake's end may bring nothing).
    std::string available()
    {
        std::string out;
        char buf[16384];
        m_stream.lowest_layer().non_blocking(true);
        while (true) {
            boost::system::error_code ec;
            out.append(buf, m_stream.read_some(net::buffer(buf), ec));
            if (ec) {
                if (ec != net::error::would_block)
                    m_end = ec;
                break;
            }
        }
        m_stream.lowest_layer().non_blocking(false);
        return out;
    }
    bool ended() const { return static_cast<bool>(m_end); }

    static bool waitReadable(int fd, int ms = 10000)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void closeAbruptly() { m_stream.lowest_layer().close(); }
    int fd() { return m_stream.lowest_layer().native_handle(); }

    // After receive: the server ended the connection (rather than the read giving up waiting).
    bool closedByServer() const { return closedByPeer(m_end); }

    static bool closedByPeer(const boost::system::error_code& ec)
    {
        return ec == net::error::eof || ec == ssl::error::stream_truncated || ec == net::error::connection_reset;
    }

private:
    static bool oneAnswerIn(const std::string& s)
    {
        const auto end = s.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const auto cl = s.find("Content-Length: ");
        const size_t length = cl == std::string::npos || cl > end ? 0 : std::stoul(s.substr(cl + 16));
        return s.size() >= end + 4 + length;
    }

    net::io_context m_ioc;
    ssl::context m_ctx;
    ssl::stream<tcp::socket> m_stream;
    boost::system::error_code m_end;
};

inline int statusOf(const std::string& answer)
{
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return 0;
    return std::stoi(answer.substr(9, 3));
}

inline std::string head(const std::string& requestLine, const std::string& extraHeaders = "")
{
    const auto& env = vt::TestEnv::get();
    return requestLine + "\r\nHost: localhost\r\napikey: " + env.anonKey + "\r\n" + extraHeaders + "\r\n";
}

// Another `serve` of the shared test data on a free port, with settings of its own.
class SecondServe
{
public:
    explicit SecondServe(const std::vector<std::pair<std::string, std::string>>& settings)
    {
        net::io_context io;
        tcp::acceptor listening(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        m_port = listening.local_endpoint().port();
        m_pid = vt::startServe(listening.native_handle(), m_port, settings);
        listening.close();
        for (int i = 0; i < 200 && m_pid > 0 && !m_up; ++i) {
            try {
                RawTls probe(m_port);
                probe.send(head("GET /health HTTP/1.1", "Connection: close\r\n"));
                m_up = statusOf(probe.receive()) == 200;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }
    ~SecondServe() { stop(); }

    bool up() const { return m_up; }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

    // The signal, then the exit status as waitpid gives it.
    int stop(int sig = SIGTERM)
    {
        if (m_pid <= 0)
            return m_status;
        ::kill(m_pid, sig);
        // A server that does not end within the minute is killed, which the status then shows.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(m_pid, &m_status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > limite) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &m_status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
        return m_status;
    }

private:
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_up = false;
    int m_status = -1;
};

// A client of the server on this port.
inline std::unique_ptr<httplib::SSLClient> clientOf(int port)
{
    auto c = std::make_unique<httplib::SSLClient>("localhost", port);
    c->set_ca_cert_path(vt::TestEnv::get().caFile.c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(120, 0);
    return c;
}

inline httplib::Headers bearer(const std::string& token)
{
    return {{"apikey", vt::TestEnv::get().anonKey}, {"Authorization", "Bearer " + token}};
}

} // namespace httptest
