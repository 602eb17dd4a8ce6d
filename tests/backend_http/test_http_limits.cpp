// The HTTP layer as an attacker meets it: raw requests over TLS, many clients at once, a client that leaves.
#include "company_factory.h"
#include "http_client.h"
#include "pg.h"
#include "raw_tls.h"
#include "test_env.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

using namespace httptest;

size_t countAnswers(const std::string& s)
{
    size_t n = 0;
    for (size_t pos = 0; (pos = s.find("HTTP/1.1 ", pos)) != std::string::npos; pos += 9)
        ++n;
    return n;
}

bool serverAnswers()
{
    return vt::Http().get("/health").status == 200;
}

struct Hostile
{
    const char* name;
    std::string request; // sent as is; no body follows unless it is in here
    int status;
    bool closes; // the connection must end after the answer
};

TEST(HttpLimits, HostileRequestsAreAnsweredAndTheServerGoesOn)
{
    std::string ranges = "bytes=0-0";
    for (int i = 0; i < 1000; ++i)
        ranges += ",0-";
    std::string manyHeaders;
    for (int i = 0; i < 150; ++i)
        manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    const std::string smuggled = "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const std::string fiftyMb = "Content-Length: 52428800\r\nContent-Type: application/json\r\n";
    const std::string twoMb(2 * 1024 * 1024, 'x');
    const std::string anonBearer = "Authorization: Bearer " + vt::TestEnv::get().anonKey + "\r\n";
    const std::string hundredKb = "Content-Length: 100000\r\nContent-Type: application/json\r\n";

    const std::vector<Hostile> cases = {
        {"many byte ranges", head("GET /health HTTP/1.1", "Range: " + ranges + "\r\n"), 416, false},
        // A last position past the end means the end, however large; only a first one past it is unsatisfiable.
        {"range to a number past long long", head("GET /health HTTP/1.1", "Range: bytes=0-99999999999999999999\r\n"),
         206, false},
        {"suffix range past long long", head("GET /health HTTP/1.1", "Range: bytes=-99999999999999999999\r\n"), 206,
         false},
        {"range from a number past long long", head("GET /health HTTP/1.1", "Range: bytes=99999999999999999999-\r\n"),
         416, false},
        // Sent whole before reading: the client must still read its answer, not a reset connection.
        {"anonymous 2 MB REST body sent whole",
         head("POST /rest/v1/clientes HTTP/1.1",
              "Content-Length: " + std::to_string(twoMb.size()) + "\r\nContent-Type: application/json\r\n") +
             twoMb,
         401, true},
        {"two question marks, body kept for a second request",
         head("POST /rest/v1/clientes?a=1?b=2 HTTP/1.1",
              "Content-Length: " + std::to_string(smuggled.size()) + "\r\n") +
             smuggled,
         400, true},
        {"oversized header block", head("GET /health HTTP/1.1", "X-Big: " + std::string(20000, 'a') + "\r\n"), 431,
         true},
        {"too many header fields", head("GET /health HTTP/1.1", manyHeaders), 431, true},
        // The server does not know the caller: no body of its is read, whatever the size.
        {"anonymous 50 MB REST body", head("POST /rest/v1/clientes HTTP/1.1", fiftyMb), 401, true},
        {"anonymous 100 kB body to a function of the database",
         head("POST /rest/v1/rpc/hoje_local HTTP/1.1", hundredKb + anonBearer), 401, true},
        {"body without any key to the storage's list",
         "POST /storage/v1/object/list/fotos-operacao HTTP/1.1\r\nHost: localhost\r\n" + hundredKb + "\r\n", 401, true},
        {"anonymous body to the storage's signing",
         head("POST /storage/v1/object/sign/fotos-operacao/a/b.jpg HTTP/1.1", hundredKb), 401, true},
        {"anonymous body creating a bucket", head("POST /storage/v1/bucket HTTP/1.1", hundredKb), 401, true},
        {"anonymous body removing objects", head("DELETE /storage/v1/object/fotos-operacao HTTP/1.1", hundredKb), 401,
         true},
        {"anonymous body changing a password", head("PUT /auth/v1/user HTTP/1.1", hundredKb), 401, true},
        // Where an unknown caller may send a body (sign-in, the login screen's requests), only a few kB of it.
        {"anonymous 100 kB sign-in", head("POST /auth/v1/token?grant_type=password HTTP/1.1", hundredKb), 413, true},
        {"anonymous 100 kB access request",
         head("POST /functions/v1/solicitar-cadastro HTTP/1.1", hundredKb + anonBearer), 413, true},
        // A route that takes no body takes none from anyone.
        {"service key's body to a route that takes none",
         head("GET /health HTTP/1.1",
              "Content-Length: 10\r\nAuthorization: Bearer " + vt::TestEnv::get().serviceKey + "\r\n"),
         413, true},
        {"bad token with a 50 MB body",
         head("POST /rest/v1/clientes HTTP/1.1", fiftyMb + "Authorization: Bearer x.y.z\r\n"), 401, true},
        {"anonymous 50 MB upload",
         head("POST /storage/v1/object/fotos-operacao/a/b.jpg HTTP/1.1",
              "Content-Length: 52428800\r\nContent-Type: image/jpeg\r\n"),
         401, true},
        {"anonymous 1 MB upload",
         head("PUT /storage/v1/object/logos-empresas/a/b.png HTTP/1.1",
              "Content-Length: 1000000\r\nContent-Type: image/png\r\n"),
         401, true},
        // Storage's answer to a path it does not serve, without waiting for the body.
        {"unknown storage path, 100 kB body declared",
         head("POST /storage/v1/nada/mais HTTP/1.1", "Content-Length: 100000\r\nContent-Type: application/json\r\n"),
         404, true},
        // The gateway's refusals come before the body: none of it is waited for.
        {"function call without a token, 50 MB body", head("POST /functions/v1/whoami HTTP/1.1", fiftyMb), 401, true},
        {"function that does not exist, 50 MB body",
         head("POST /functions/v1/nao-existe HTTP/1.1", fiftyMb + anonBearer), 404, true},
        // A function that needs a token takes a body only from a signed-in user.
        {"function call with the anonymous key, 2 kB body",
         head("POST /functions/v1/whoami HTTP/1.1",
              "Content-Length: 2048\r\nContent-Type: application/json\r\n" + anonBearer),
         401, true},
        // No function takes files: a function's body is JSON-sized, whoever calls.
        {"function call with the service key, 2 MB body",
         head("POST /functions/v1/whoami HTTP/1.1", "Content-Length: " + std::to_string(twoMb.size()) +
                                                        "\r\nContent-Type: application/json\r\nAuthorization: "
                                                        "Bearer " +
                                                        vt::TestEnv::get().serviceKey + "\r\n"),
         413, true},
        {"content length not a number", head("POST /rest/v1/clientes HTTP/1.1", "Content-Length: abc\r\n"), 400, true},
        {"content length and chunked at once",
         head("POST /rest/v1/clientes HTTP/1.1", "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n") + "zz\r\n", 400,
         true},
        {"bad chunk size",
         head("POST /rest/v1/rpc/hoje_local HTTP/1.1",
              "Transfer-Encoding: chunked\r\nAuthorization: Bearer " + vt::TestEnv::get().serviceKey + "\r\n") +
             "zz\r\n\r\n",
         400, true},
        {"garbage request line", "GARBAGE\r\n\r\n", 400, true},
        {"absolute target", head("GET http://x/health HTTP/1.1"), 400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawTls conn;
        ASSERT_TRUE(conn.send(c.request));
        // Nothing more is sent: an answer proves the server did not wait for a body it should not read.
        const std::string answer = conn.receive(!c.closes);
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 300);
        EXPECT_EQ(countAnswers(answer), 1u) << answer.substr(0, 600);
        // A body refused unread is answered as what it is, never sniffed into a page.
        if (c.status == 401 || c.status == 413) {
            EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos) << answer.substr(0, 600);
        }
        if (c.closes) {
            EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer.substr(0, 300);
        }
        EXPECT_TRUE(serverAnswers());
    }
}

// A field of /proc/<pid>/status in kB: VmRSS, the resident memory now, or VmHWM, its peak since the start.
long statusKb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Sends a byte every half second until a write fails because the server ended the connection, for at most
// `within`; whether it did.
bool trickleUntilClosed(RawTls& conn, std::chrono::seconds within)
{
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
        if (!conn.send("x"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

struct HostileClient
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings; // of the server it meets
    std::function<void(const SecondServe&)> attack;            // which also checks what the server did
};

// Clients that would hold the server's memory or its connections: each meets a server of its own, which bounds
// what it takes (the deadlines here are generous; how soon the server acts is bench/disponibilidade_bench's).
TEST(HttpLimits, HostileClientsLeaveTheServerToTheOthers)
{
    std::signal(SIGPIPE, SIG_IGN);
    const auto& env = vt::TestEnv::get();
    const std::string anonBearer = "Authorization: Bearer " + env.anonKey + "\r\n";
    // What the server frees counts as given back: a sanitizer's quarantine would keep every refused body resident.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noQuarantine =
        (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "") + "quarantine_size_mb=0";
    const std::vector<HostileClient> cases = {
        // All but the last byte of ten 40 MB bodies at once from a signed-in user: the server holds its budget of
        // them, refuses the rest.
        {"a user's function bodies held in memory",
         {{"VANTIRO_MAX_JSON_BYTES", "41943040"},
          {"VANTIRO_MAX_BODY_MEMORY", "16777216"},
          {"ASAN_OPTIONS", noQuarantine}},
         [&](const SecondServe& server) {
             const size_t size = 40 * 1024 * 1024;
             const std::string request =
                 head("POST /functions/v1/whoami HTTP/1.1",
                      "Content-Type: application/json\r\nContent-Length: " + std::to_string(size) +
                          "\r\nAuthorization: Bearer " + vt::createCompany().admin.signIn() + "\r\n") +
                 std::string(size - 1, 'x');
             const long before = statusKb(server.pid(), "VmRSS");
             std::atomic<int> busy{0};
             std::vector<std::thread> clients;
             for (int i = 0; i < 10; ++i)
                 clients.emplace_back([&] {
                     try {
                         RawTls conn(server.port());
                         conn.send(request);
                         const std::string answer = conn.receive(true);
                         busy += statusOf(answer) == 503 && answer.find("Retry-After: ") != std::string::npos;
                     } catch (const std::exception&) {
                     }
                 });
             for (auto& t : clients)
                 t.join();
             const long grew = statusKb(server.pid(), "VmHWM") - before;
             EXPECT_LT(grew, 100 * 1024) << "the server's peak grew by " << grew << " kB";
             EXPECT_GE(busy.load(), 1) << "no body was refused for the server's budget";
         }},
        // A refused body trickled a byte at a time: the drain ends within seconds, whatever keeps coming.
        {"refused body trickled",
         {},
         [&](const SecondServe& server) {
             RawTls conn(server.port());
             ASSERT_TRUE(conn.send(head("POST /functions/v1/whoami HTTP/1.1", "Content-Length: 100000\r\n")));
             EXPECT_EQ(statusOf(conn.receive(true)), 401);
             EXPECT_TRUE(trickleUntilClosed(conn, std::chrono::seconds(60)));
         }},
        // A body the route takes, trickled: under the minimum rate it is cut off once its grace time is over.
        {"slow body within the limit",
         {},
         [&](const SecondServe& server) {
             RawTls conn(server.port());
             ASSERT_TRUE(conn.send(head("POST /rest/v1/rpc/hoje_local HTTP/1.1",
                                        "Content-Type: application/json\r\nContent-Length: 100000\r\n"
                                        "Authorization: Bearer " +
                                            env.serviceKey + "\r\n")));
             EXPECT_TRUE(trickleUntilClosed(conn, std::chrono::seconds(60)));
         }},
        // A refused body sent without end: dropped up to the drain's bound of bytes (64 MB), then the connection
        // ends, however fast the bytes come.
        {"refused body streamed without end",
         {},
         [&](const SecondServe& server) {
             RawTls conn(server.port());
             ASSERT_TRUE(conn.send(head("POST /functions/v1/whoami HTTP/1.1", "Content-Length: 1000000000\r\n")));
             const std::string megabyte(1024 * 1024, 'x');
             size_t sent = 0;
             while (sent < 512 * megabyte.size() && conn.send(megabyte))
                 sent += megabyte.size();
             // The bound, and what the buffers on the way hold.
             EXPECT_LT(sent, 96 * megabyte.size());
         }},
        // Every connection from one address: it gets its share of them, and another address is still served.
        {"one address opening every connection",
         {{"VANTIRO_MAX_CONNECTIONS", "16"}, {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "4"}},
         [&](const SecondServe& server) {
             std::vector<std::unique_ptr<RawTls>> held;
             for (int i = 0; i < 16; ++i) {
                 try {
                     held.push_back(std::make_unique<RawTls>(server.port(), nullptr, "127.0.0.2"));
                 } catch (const std::exception&) {
                 }
             }
             EXPECT_EQ(held.size(), 4u);
             RawTls other(server.port(), nullptr, "127.0.0.3");
             ASSERT_TRUE(other.send(head("GET /health HTTP/1.1", "Connection: close\r\n")));
             EXPECT_EQ(statusOf(other.receive()), 200);
         }},
        // Connections from one address that never start TLS: it holds its few still opening, the rest are closed at
        // once, another address is served meanwhile, and the address itself once they are gone.
        {"one address's connections never starting TLS",
         {{"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "16"}, {"VANTIRO_MAX_OPENING_PER_ADDRESS", "3"}},
         [&](const SecondServe& server) {
             net::io_context io;
             std::vector<tcp::socket> held;
             for (int i = 0; i < 12; ++i) {
                 held.emplace_back(io);
                 held.back().open(tcp::v4());
                 held.back().bind(tcp::endpoint(net::ip::make_address("127.0.0.2"), 0));
                 held.back().connect(
                     tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())));
             }
             // The refused ones are closed at accept; the others wait for their handshake up to the header time-out.
             std::this_thread::sleep_for(std::chrono::seconds(1));
             int open = 0;
             for (auto& socket : held) {
                 pollfd p{socket.native_handle(), POLLIN | POLLRDHUP, 0};
                 open += ::poll(&p, 1, 0) == 0;
             }
             EXPECT_EQ(open, 3);
             RawTls other(server.port(), nullptr, "127.0.0.3");
             ASSERT_TRUE(other.send(head("GET /health HTTP/1.1", "Connection: close\r\n")));
             EXPECT_EQ(statusOf(other.receive()), 200);
             held.clear();
             int status = 0;
             for (int i = 0; i < 50 && status != 200; ++i) {
                 try {
                     RawTls again(server.port(), nullptr, "127.0.0.2");
                     again.send(head("GET /health HTTP/1.1", "Connection: close\r\n"));
                     status = statusOf(again.receive());
                 } catch (const std::exception&) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 }
             }
             EXPECT_EQ(status, 200) << "the address is still refused once its connections are gone";
         }},
        // Calls to whoami from two addresses at once, each calling back into the server: the function runtime's
        // calls back are not a client address's, so another function's call back for a valid session
        // (cancelar-exclusao-conta, a request it does not know: 404) is still made.
        {"function runtime's calls back after a burst",
         // Room for each address's six callers and the connections the server is still closing.
         {{"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "12"}},
         [&](const SecondServe& server) {
             // 0: the connection was refused.
             const auto call = [&](const char* from, const std::string& request) {
                 try {
                     RawTls conn(server.port(), nullptr, from);
                     conn.send(request);
                     return statusOf(conn.receive());
                 } catch (const std::exception&) {
                     return 0;
                 }
             };
             const auto post = [&](const std::string& function, const std::string& token, const std::string& body) {
                 return head("POST /functions/v1/" + function + " HTTP/1.1",
                             "Authorization: Bearer " + token +
                                 "\r\nContent-Type: application/json\r\n"
                                 "Connection: close\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n") +
                        body;
             };
             const std::string token = vt::createCompany().admin.signIn();
             const std::string burstToken = vt::createCompany().admin.signIn();
             // Started (its GET is refused before any call back), so its first call back comes after the burst.
             EXPECT_EQ(call("127.0.0.3", head("GET /functions/v1/cancelar-exclusao-conta HTTP/1.1",
                                              anonBearer + "Connection: close\r\n")),
                       405);
             std::mutex mutex;
             std::map<int, int> burst;
             std::vector<std::thread> clients;
             for (const char* from : {"127.0.0.2", "127.0.0.4"})
                 for (int i = 0; i < 6; ++i)
                     clients.emplace_back([&, from] {
                         for (int round = 0; round < 3; ++round) {
                             const int status = call(from, post("whoami", burstToken, "{}"));
                             std::lock_guard g(mutex);
                             ++burst[status];
                         }
                     });
             for (auto& t : clients)
                 t.join();
             EXPECT_EQ(burst, (std::map<int, int>{{200, 36}}));
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(call("127.0.0.3", post("cancelar-exclusao-conta", token, R"({"solicitacao_id":"x"})")), 404);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecondServe server(c.settings);
        ASSERT_TRUE(server.up()) << "the second server never answered";
        c.attack(server);
    }
}

// A client offering OpenSSL's defaults (AES-256 first) gets the cheaper AES-128 suite; one asking for ChaCha20
// first (a computer without AES instructions) keeps it.
TEST(HttpLimits, ClientsGetAes128UnlessTheyAskForChaChaFirst)
{
    EXPECT_EQ(RawTls().cipher(), "TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(
        RawTls(vt::TestEnv::get().port, "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256")
            .cipher(),
        "TLS_CHACHA20_POLY1305_SHA256");
}

TEST(HttpLimits, RefusedUploadLeavesNoFolderBehind)
{
    const auto& env = vt::TestEnv::get();
    const std::string folder = "recusada-" + std::to_string(::getpid());
    vt::Http http;
    // A signed-in user's upload into a folder that is not its company's.
    const auto r = http.send("POST", "/storage/v1/object/fotos-operacao/" + folder + "/a.jpg", "jpeg", "image/jpeg",
                             vt::userHeaders(vt::createCompany().admin.signIn()));
    EXPECT_TRUE(r.status == 403 || r.status == 400) << r.status << " " << r.body;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(env.dataDir) / "storage/fotos-operacao" / folder));
}

// `serve` with the shared test data and extra settings, until it ends by itself: its exit status as waitpid gives
// it, and what it printed.
std::pair<int, std::string> serveUntilItEnds(const std::vector<std::pair<std::string, std::string>>& settings)
{
    const auto& env = vt::TestEnv::get();
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::setenv("VANTIRO_DATA_DIR", env.dataDir.c_str(), 1);
        ::setenv("VANTIRO_SEND_QUEUED_CALLS", "0", 1);
        for (const auto& [name, value] : settings)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execl(VANTIRO_BACKEND_BINARY, VANTIRO_BACKEND_BINARY, "serve", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    // A start that is not refused would serve forever: it is stopped after 20 s and then fails the checks.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (true) {
        pollfd p{out[0], POLLIN, 0};
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || ::poll(&p, 1, left) <= 0) {
            ::kill(pid, SIGKILL);
            text += "[still running after 20 s]";
            break;
        }
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {status, text};
}

int freePort()
{
    net::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return probe.local_endpoint().port();
}

// A start that cannot go on says why and exits with an error, never by a signal, however often it is tried:
// the shared server's port is taken, the database is not there, the certificate cannot be read.
TEST(HttpLimits, RefusedStartsExitWithTheirReason)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* says;
        int times;
    };
    const std::string dbDown = std::to_string(freePort());
    const Case cases[] = {
        {"port taken", {}, "already in use", 20},
        {"database down",
         {{"VANTIRO_PORT", std::to_string(freePort())}, {"VANTIRO_DB_PORT", dbDown}},
         dbDown.c_str(),
         3},
        {"certificate unreadable",
         {{"VANTIRO_PORT", std::to_string(freePort())}, {"VANTIRO_TLS_CERT", "/nonexistent/vantiro-cert.pem"}},
         "vantiro-backend:",
         3},
        {"hash cost out of range",
         {{"VANTIRO_PORT", std::to_string(freePort())}, {"VANTIRO_PASSWORD_HASH_COST", "3"}},
         "password_hash_cost must be 4 to 31",
         1},
        {"queue sender neither on nor off",
         {{"VANTIRO_PORT", std::to_string(freePort())}, {"VANTIRO_SEND_QUEUED_CALLS", "no"}},
         "send_queued_calls must be 0 or 1",
         1},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < c.times; ++i) {
            SCOPED_TRACE(std::string(c.name) + ", try " + std::to_string(i + 1));
            const auto [status, out] = serveUntilItEnds(c.settings);
            ASSERT_TRUE(WIFEXITED(status))
                << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ":\n"
                << out;
            EXPECT_NE(WEXITSTATUS(status), 0) << out;
            EXPECT_NE(out.find(c.says), std::string::npos) << out;
        }
    }
    EXPECT_TRUE(serverAnswers());
}

TEST(HttpLimits, FirstRunsStartedTogetherAgreeOnKeysAndCertificate)
{
    // Two first runs at once, a few times: both succeed, print the same keys, and the certificate fits its key.
    const std::string script = R"SH(
set -e
for i in 1 2 3 4 5; do
  d=$(mktemp -d)
  VANTIRO_DATA_DIR=$d ')SH" VANTIRO_BACKEND_BINARY R"SH(' keys > $d/a 2>&1 & p1=$!
  VANTIRO_DATA_DIR=$d ')SH" VANTIRO_BACKEND_BINARY R"SH(' keys > $d/b 2>&1 & p2=$!
  wait $p1; wait $p2
  cmp -s $d/a $d/b || { echo "different keys"; cat $d/a $d/b; exit 1; }
  [ "$(openssl x509 -noout -pubkey -in $d/tls/server.pem)" = "$(openssl pkey -pubout -in $d/tls/server.key)" ] ||
    { echo "certificate and key differ"; exit 1; }
  openssl verify -CAfile $d/tls/ca.pem $d/tls/server.pem > /dev/null || { echo "not signed by the CA"; exit 1; }
  rm -rf $d
done
echo ok
)SH";
    const auto file = std::filesystem::temp_directory_path() / ("first-runs-" + std::to_string(::getpid()) + ".sh");
    std::ofstream(file) << script;
    FILE* p = ::popen(("bash " + file.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << out;
    EXPECT_NE(out.find("ok"), std::string::npos) << out;
    std::filesystem::remove(file);
}

// Every client keeps its connection and gets every answer; how long the first one takes is load_bench's to
// report (timings make flaky tests on a shared machine).
TEST(HttpLimits, ManyKeepAliveClientsAllGetTheirAnswers)
{
    constexpr int kClients = 256;
    std::atomic<int> failures{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    const auto until = Clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&] {
            vt::Http http;
            bool first = true;
            do {
                const auto r = http.get("/rest/v1/clientes?select=id&limit=1", vt::anonHeaders());
                if (r.status == 0 || r.status >= 500)
                    ++failures;
                else if (first)
                    ++answered;
                first = false;
            } while (Clock::now() < until);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(answered.load(), kClients);
}

// Forty anonymous calls at once to a function no one has called since the server started, which calls back into
// the server: meanwhile another company's user still gets /auth/v1/user, within a generous bound, and every call
// gets the function's own answer. The calls once held every worker thread while the function's callback waited
// for one. (How long each takes is bench/disponibilidade_bench's business.)
TEST(HttpLimits, BurstToAColdFunctionLeavesOtherCallersServed)
{
    // A connection the server drops fails its call, not the test program.
    std::signal(SIGPIPE, SIG_IGN);
    SecondServe server({});
    ASSERT_TRUE(server.up()) << "the second server never answered";
    const auto b = vt::createCompany();
    const std::string tokenB = b.admin.signIn();
    const auto& env = vt::TestEnv::get();

    std::vector<std::thread> burst;
    std::mutex mutex;
    std::map<int, int> statuses;
    std::atomic<int> pending{40};
    for (int i = 0; i < 40; ++i)
        burst.emplace_back([&] {
            const auto r =
                clientOf(server.port())->Post("/functions/v1/whoami", bearer(env.anonKey), "{}", "application/json");
            std::lock_guard g(mutex);
            ++statuses[r ? r->status : 0];
            --pending;
        });
    auto reader = clientOf(server.port());
    reader->set_keep_alive(true);
    int reads = 0;
    while (pending > 0 || reads < 3) {
        const auto t = Clock::now();
        const auto r = reader->Get("/auth/v1/user", bearer(tokenB));
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t);
        ++reads;
        EXPECT_TRUE(r) << "no answer to /auth/v1/user during the burst";
        EXPECT_LT(took.count(), 30) << "/auth/v1/user waited for the burst";
        if (!r)
            break;
        EXPECT_EQ(r->status, 200) << r->body;
    }
    for (auto& t : burst)
        t.join();
    // The anonymous key is no user: whoami's own refusal, which needs its call back into the server.
    EXPECT_EQ(statuses, (std::map<int, int>{{401, 40}}));
}

// The functions' calls back into the server are bounded apart from the clients': past that bound (none here) a
// valid session's call is answered as the server being unavailable, in Portuguese, never as an expired session.
TEST(HttpLimits, FunctionCallsBackPastTheirBoundAnswerServerUnavailable)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::pair<std::string, std::string>> settings = {{"VANTIRO_MAX_FUNCTION_CONNECTIONS", "0"}};
    SecondServe server(settings);
    ASSERT_TRUE(server.up()) << "the second server never answered";
    const std::string token = vt::createCompany().admin.signIn();
    const auto r = clientOf(server.port())->Post("/functions/v1/whoami", bearer(token), "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503) << r->body;
    EXPECT_EQ(nlohmann::json::parse(r->body, nullptr, false).value("error", ""),
              "O servidor está indisponível no momento. Tente novamente em instantes.")
        << r->body;
}

// A second server of the same database (here one whose functions cannot call back) is started, as the tests'
// are, not to send the scheduled jobs' queue: every call queued meanwhile is sent by the shared server, once.
// Taken by the second, a call fails there and waits 30 s for its next try.
TEST(HttpLimits, ASecondServerLeavesTheQueuedCallsToTheFirst)
{
    const std::vector<std::pair<std::string, std::string>> settings = {{"VANTIRO_MAX_FUNCTION_CONNECTIONS", "0"}};
    SecondServe server(settings);
    ASSERT_TRUE(server.up()) << "the second server never answered";
    // Each server looks at the queue every second: several calls, one at a time, so that a second server sending
    // them would take one.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::string id = vt::sqlAsSuperuser("select jobs.chamar_funcao('whoami')::text as id")[0]["id"];
        nlohmann::json row;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            row = vt::sqlAsSuperuser("select (concluido_em is not null)::text as pronta, status_http::text, erro,"
                                     " tentativas::text from jobs.http_queue where id = $1::bigint",
                                     {id})[0];
            if (row["pronta"] == "true" || !row["erro"].is_null())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(row["pronta"], "true") << row.dump();
        EXPECT_EQ(row["status_http"], "401") << row.dump();
        EXPECT_EQ(row["tentativas"], "1") << row.dump();
    }
}

// Three users of one company each keep four writes waiting on a locked row, each holding a database connection:
// their company's share of the pool leaves connections to the others, whose reads answer 200 at once.
TEST(HttpLimits, OneCompanysUsersLeaveConnectionsToTheOthers)
{
    std::signal(SIGPIPE, SIG_IGN);
    SecondServe server({{"VANTIRO_POOL_SIZE", "6"}, {"VANTIRO_POOL_WAIT_MS", "3000"}});
    ASSERT_TRUE(server.up()) << "the second server never answered";
    const vt::EmployeeOptions editor{.perfil = "TECNICO", .permissoes = {"clientes"}};
    const auto a = vt::createCompany({.employees = {editor, editor, editor}});
    const auto b = vt::createCompany();
    // A row per write, so that each waits on the holder itself rather than queueing behind another write.
    std::vector<std::string> clientes;
    for (const auto& row :
         vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome)"
                            " select $1, 'A' || g from generate_series(1, 12) g returning id::text as id",
                            {a.id}))
        clientes.push_back(row.at("id"));
    std::vector<std::string> tokens;
    for (const auto& e : a.employees)
        tokens.push_back(e.signIn());
    const std::string tokenB = b.admin.signIn();
    // Each caller once before: the server has looked up their companies.
    for (const auto& t : tokens)
        ASSERT_EQ(clientOf(server.port())->Get("/rest/v1/clientes?select=id", bearer(t))->status, 200);
    ASSERT_EQ(clientOf(server.port())->Get("/rest/v1/clientes?select=id", bearer(tokenB))->status, 200);

    vb::PgConn holder(vt::TestEnv::get().superuserConninfo);
    holder.execScript("BEGIN");
    holder.exec("select 1 from public.clientes where empresa_id = $1 for update", {a.id});
    const std::string holderPid(holder.exec("select pg_backend_pid()::text").get(0, 0));
    std::vector<std::thread> flood;
    for (int i = 0; i < 12; ++i)
        flood.emplace_back([&, i] {
            clientOf(server.port())
                ->Patch(("/rest/v1/clientes?id=eq." + clientes[static_cast<size_t>(i)]).c_str(),
                        bearer(tokens[static_cast<size_t>(i % 3)]), R"({"observacao":"x"})", "application/json");
        });
    const auto waiting = [&] {
        return std::stoi(vt::sqlAsSuperuser("select count(*)::text as n from pg_stat_activity"
                                            " where $1::int = any(pg_blocking_pids(pid))",
                                            {holderPid})[0]["n"]
                             .get<std::string>());
    };
    for (int i = 0; i < 200 && waiting() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_GE(waiting(), 3) << "A's writes never reached the lock";
    auto reader = clientOf(server.port());
    for (int i = 0; i < 3; ++i) {
        const auto r = reader->Get(("/rest/v1/clientes?select=id&empresa_id=eq." + b.id).c_str(), bearer(tokenB));
        EXPECT_EQ(r ? r->status : 0, 200) << (r ? r->body : "no answer");
    }
    holder.execScript("COMMIT");
    for (auto& t : flood)
        t.join();
}

// Busy companies' users keep slow single-object calls going, many more than their company's share of a pool of 8:
// first one company, then two at once. Meanwhile another company's single-object read and /auth/v1/user answer,
// without a 503 and without waiting for the slow calls (within a bound far below what those take). The calls past
// a share once held every worker thread while they waited for a connection, and two companies at their shares
// held every connection.
TEST(HttpLimits, CompaniesAtTheirShareLeaveAnIdleCompanyServed)
{
    std::signal(SIGPIPE, SIG_IGN);
    SecondServe server({{"VANTIRO_POOL_SIZE", "8"}, {"VANTIRO_POOL_WAIT_MS", "30000"}});
    ASSERT_TRUE(server.up()) << "the second server never answered";
    const std::string fn = "http_teste_trava_" + std::to_string(::getpid());
    const long long key = 7000000 + ::getpid();
    vt::sqlAsSuperuser("create function public." + fn +
                       "(chave bigint) returns setof int language plpgsql as"
                       " 'begin perform pg_advisory_xact_lock_shared(chave); return next 1; end'");
    vt::sqlAsSuperuser("grant execute on function public." + fn + "(bigint) to authenticated");
    vt::sqlAsSuperuser("notify pgrst, 'reload schema'");

    const vt::EmployeeOptions tecnico{.perfil = "TECNICO", .permissoes = {"clientes"}};
    struct Busy
    {
        std::vector<std::string> tokens;
    };
    const auto busy = [&] {
        const auto c = vt::createCompany({.employees = {tecnico, tecnico, tecnico}});
        Busy b;
        for (const auto& e : c.employees)
            b.tokens.push_back(e.signIn());
        return b;
    };
    const Busy a = busy(), c = busy();
    const auto b = vt::createCompany();
    const std::string tokenB = b.admin.signIn();
    const std::string clienteB = vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) values ($1, 'B')"
                                                    " returning id::text as id",
                                                    {b.id})[0]["id"]
                                     .get<std::string>();
    const httplib::Headers single = {{"Accept", "application/vnd.pgrst.object+json"}};
    const auto withSingle = [&](const std::string& token) {
        auto h = bearer(token);
        h.insert(single.begin(), single.end());
        return h;
    };
    // The server knows each caller's company before the flood, and the function.
    for (const Busy* company : {&a, &c})
        for (const auto& t : company->tokens)
            ASSERT_EQ(clientOf(server.port())->Get("/rest/v1/clientes?select=id", bearer(t))->status, 200);
    for (int i = 0; i < 100; ++i) {
        const auto r =
            clientOf(server.port())
                ->Post(("/rest/v1/rpc/" + fn).c_str(), withSingle(a.tokens[0]), R"({"chave":0})", "application/json");
        if (r && r->status == 200)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    const auto locked = [&] {
        return std::stoi(vt::sqlAsSuperuser("select count(*)::text as n from pg_locks"
                                            " where locktype = 'advisory' and not granted and objid = $1::bigint",
                                            {std::to_string(key & 0xffffffff)})[0]["n"]
                             .get<std::string>());
    };
    for (const int companies : {1, 2}) {
        SCOPED_TRACE(std::to_string(companies) + " busy companies");
        vb::PgConn holder(vt::TestEnv::get().superuserConninfo);
        holder.exec("select pg_advisory_lock($1::bigint)", {std::to_string(key)});
        std::vector<std::thread> flood;
        std::atomic<int> refused{0};
        for (int n = 0; n < companies; ++n)
            for (int i = 0; i < 24; ++i)
                flood.emplace_back([&, token = (n == 0 ? a : c).tokens[static_cast<size_t>(i % 3)]] {
                    const auto r = clientOf(server.port())
                                       ->Post(("/rest/v1/rpc/" + fn).c_str(), withSingle(token),
                                              R"({"chave":)" + std::to_string(key) + "}", "application/json");
                    refused += !r || r->status != 200;
                });
        // The companies hold their shares of the pool: 4 of 8 for one, 6 of 8 for two (2 kept in reserve).
        for (int i = 0; i < 400 && locked() < 2 + 2 * companies; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_GE(locked(), 2 + 2 * companies) << "the busy companies' calls never reached the lock";

        auto reader = clientOf(server.port());
        for (const auto& path : {"/rest/v1/clientes?select=id,nome&id=eq." + clienteB, std::string("/auth/v1/user")}) {
            SCOPED_TRACE(path);
            const auto t = Clock::now();
            const auto r =
                reader->Get(path.c_str(), path.rfind("/rest/", 0) == 0 ? withSingle(tokenB) : bearer(tokenB));
            const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t);
            ASSERT_TRUE(r) << "no answer";
            EXPECT_EQ(r->status, 200) << r->body;
            EXPECT_LT(took.count(), 10) << "waited for the busy companies' calls";
        }
        holder.exec("select pg_advisory_unlock($1::bigint)", {std::to_string(key)});
        for (auto& t : flood)
            t.join();
        // Every slow call was served once the lock went: those past the share waited, none was refused.
        EXPECT_EQ(refused.load(), 0);
    }
    vt::sqlAsSuperuser("drop function public." + fn + "(bigint)");
    vt::sqlAsSuperuser("notify pgrst, 'reload schema'");
}

// A disk that an upload would leave under the floor of free space takes nothing: the upload is refused before its
// body, and stores neither a row nor a file.
TEST(HttpLimits, UploadsStopAtTheDisksFloorOfFreeSpace)
{
    std::signal(SIGPIPE, SIG_IGN);
    SecondServe server({{"VANTIRO_STORAGE_MIN_FREE_BYTES", std::to_string(1LL << 62)}});
    ASSERT_TRUE(server.up()) << "the second server never answered";
    const auto& env = vt::TestEnv::get();
    const std::string folder =
        vt::sqlAsSuperuser("select gen_random_uuid()::text as id")[0]["id"].get<std::string>() + "/";
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "resto";
    for (const int port : {server.port(), env.port}) {
        SCOPED_TRACE(port == env.port ? "room left" : "under the floor");
        const auto r = clientOf(port)->Post(("/storage/v1/object/fotos-operacao/" + folder + "a.png").c_str(),
                                            bearer(env.serviceKey), png, "image/png");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, port == env.port ? 200 : 507) << r->body;
        EXPECT_EQ(vt::sqlAsSuperuser("select name from storage.objects where bucket_id = 'fotos-operacao'"
                                     " and name = $1",
                                     {folder + "a.png"})
                      .size(),
                  port == env.port ? 1u : 0u);
    }
    clientOf(env.port)->Delete(("/storage/v1/object/fotos-operacao/" + folder + "a.png").c_str(),
                               bearer(env.serviceKey));
}

TEST(HttpLimits, ClientLeavingMidQueryCancelsItsStatement)
{
    const std::string fn = "http_teste_dorme_" + std::to_string(::getpid());
    vt::sqlAsSuperuser("create function public." + fn +
                       "(segundos float) returns int language sql as 'select 1 from pg_sleep(segundos)'");
    vt::sqlAsSuperuser("grant execute on function public." + fn + "(float) to anon");
    vt::sqlAsSuperuser("notify pgrst, 'reload schema'");
    const auto running = [&] {
        return vt::sqlAsSuperuser("select count(*) as n from pg_stat_activity where state = 'active' and "
                                  "query like '%' || $1 || '%' and pid <> pg_backend_pid()",
                                  {fn})[0]["n"]
            .get<std::string>();
    };
    const std::string body = R"({"segundos":30})";
    bool started = false;
    for (int attempt = 0; attempt < 50 && !started; ++attempt) {
        RawTls conn;
        conn.send(head("POST /rest/v1/rpc/" + fn + " HTTP/1.1",
                       "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
                  body);
        for (int i = 0; i < 20 && !started; ++i) {
            started = running() != "0";
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        conn.closeAbruptly();
    }
    ASSERT_TRUE(started) << "the slow statement never showed up";
    std::string left = "1";
    for (int i = 0; i < 100 && left != "0"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = running();
    }
    EXPECT_EQ(left, "0");
    vt::sqlAsSuperuser("drop function public." + fn + "(float)");
    vt::sqlAsSuperuser("notify pgrst, 'reload schema'");
    EXPECT_TRUE(serverAnswers());
}

// A server stopped while clients wait for its few database connections ends cleanly: the runs still waiting go
// before the I/O threads' contexts they belong to. Every time, not just most.
TEST(HttpLimits, ServerStoppedUnderLoadExitsCleanly)
{
    const std::string fn = "http_teste_espera_" + std::to_string(::getpid());
    vt::sqlAsSuperuser("create function public." + fn +
                       "(segundos float) returns int language sql as 'select 1 from pg_sleep(segundos)'");
    vt::sqlAsSuperuser("grant execute on function public." + fn + "(float) to anon");
    vt::sqlAsSuperuser("notify pgrst, 'reload schema'");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        SecondServe server({{"VANTIRO_POOL_SIZE", "2"}, {"VANTIRO_POOL_WAIT_MS", "20000"}});
        ASSERT_TRUE(server.up()) << "the second server never answered";
        const int port = server.port();

        // Two connections, 24 clients: most of them are waiting for a connection when the server is told to stop.
        const std::string body = R"({"segundos":0.5})";
        std::vector<std::unique_ptr<RawTls>> clients;
        for (int i = 0; i < 24; ++i) {
            clients.push_back(std::make_unique<RawTls>(port));
            clients.back()->send(
                head("POST /rest/v1/rpc/" + fn + " HTTP/1.1",
                     "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
                body);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int status = server.stop();
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    }
    vt::sqlAsSuperuser("drop function public." + fn + "(float)");
    vt::sqlAsSuperuser("notify pgrst, 'reload schema'");
    EXPECT_TRUE(serverAnswers());
}

// Stopped while a request waits on an edge function that never answers, the server still ends: the function's
// worker goes first, and the request it held with it.
TEST(HttpLimits, ServerStoppedWhileAFunctionNeverAnswersExitsCleanly)
{
    namespace fs = std::filesystem;
    const fs::path raiz = fs::temp_directory_path() / ("http_funcao_" + std::to_string(::getpid()));
    fs::create_directories(raiz / "functions/espera");
    net::io_context io;
    tcp::acceptor aviso(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    // The function tells it got the request by connecting here, then never answers.
    std::ofstream(raiz / "functions/espera/index.ts")
        << "Deno.serve(async () => {\n"
        << "  const c = await Deno.connect({ hostname: \"127.0.0.1\", port: " << aviso.local_endpoint().port()
        << " });\n"
        << "  c.close();\n"
        << "  return await new Promise<Response>(() => {});\n"
        << "});\n";
    std::ofstream(raiz / "config.toml") << "[functions.espera]\nverify_jwt = false\n";
    {
        SecondServe server({{"VANTIRO_FUNCTIONS_DIR", (raiz / "functions").string()}});
        ASSERT_TRUE(server.up()) << "the second server never answered";
        RawTls cliente(server.port());
        ASSERT_TRUE(cliente.send(
            head("POST /functions/v1/espera HTTP/1.1", "Content-Type: application/json\r\nContent-Length: 2\r\n") +
            "{}"));
        ASSERT_TRUE(RawTls::waitReadable(aviso.native_handle(), 60000)) << "the function never got the request";
        const int status = server.stop();
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    }
    fs::remove_all(raiz);
}

// Stopped while idle, by either signal, right after starting or after a catalogue change reached it.
TEST(HttpLimits, IdleServerStopsCleanlyOnEitherSignal)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        for (const bool afterReload : {false, true}) {
            SCOPED_TRACE(std::string(sig == SIGTERM ? "SIGTERM" : "SIGINT") + (afterReload ? ", after a reload" : ""));
            SecondServe server({});
            ASSERT_TRUE(server.up()) << "the second server never answered";
            if (afterReload)
                vt::sqlAsSuperuser("notify pgrst, 'reload schema'");
            const int status = server.stop(sig);
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        }
    }
}

// Connections that stall are ended by the time-outs: a header block never finished, a keep-alive connection left
// idle after its answer, a TLS handshake never begun.
TEST(HttpLimits, StalledConnectionsAreClosed)
{
    SecondServe server({{"VANTIRO_HEADER_TIMEOUT", "1"}, {"VANTIRO_IDLE_TIMEOUT", "2"}});
    ASSERT_TRUE(server.up()) << "the second server never answered";

    RawTls halfHeader(server.port());
    ASSERT_TRUE(halfHeader.send("GET /health HTTP/1.1\r\nHost: loc"));
    RawTls idle(server.port());
    ASSERT_TRUE(idle.send(head("GET /health HTTP/1.1")));
    net::io_context io;
    tcp::socket bare(io);
    bare.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())));

    EXPECT_EQ(statusOf(idle.receive(true)), 200);
    EXPECT_EQ(halfHeader.receive(), "");
    EXPECT_TRUE(halfHeader.closedByServer());
    EXPECT_EQ(idle.receive(), "");
    EXPECT_TRUE(idle.closedByServer());
    char byte = 0;
    boost::system::error_code ec = net::error::timed_out;
    if (RawTls::waitReadable(bare.native_handle()))
        bare.read_some(net::buffer(&byte, 1), ec);
    EXPECT_TRUE(RawTls::closedByPeer(ec)) << ec.message();

    // A client that keeps to the time-outs is served as before.
    RawTls prompt(server.port());
    ASSERT_TRUE(prompt.send(head("GET /health HTTP/1.1", "Connection: close\r\n")));
    EXPECT_EQ(statusOf(prompt.receive()), 200);
}

} // namespace
