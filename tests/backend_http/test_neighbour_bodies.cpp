// A hostile client beside an honest one: the request bodies and connection slots one client holds leave its
// neighbours served. Each row meets a server of its own with small caps, which the hostile client reaches at once.
#include "company_factory.h"
#include "raw_tls.h"
#include "sql_value.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace httptest;
using Clock = std::chrono::steady_clock;
using Settings = std::vector<std::pair<std::string, std::string>>;

// 128 kB for bodies, 64 kB of it for uploads; a company's share of each half is then 8 kB, and 32 kB (one upload of
// the largest) for uploads. No held body is cut while a row runs. The shared data's own shares (for the many tests
// on one address and key) are set back to the defaults.
const Settings kSmallBudget = {
    {"VANTIRO_MAX_BODY_MEMORY", "131072"},        {"VANTIRO_MAX_JSON_BYTES", "4096"},
    {"VANTIRO_MAX_UPLOAD_BYTES", "32768"},        {"VANTIRO_MIN_BODY_RATE", "0"},
    {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "0"}, {"VANTIRO_MAX_BODY_MEMORY_PER_COMPANY", "0"},
    {"VANTIRO_BODY_STALL_TIMEOUT", "600"}};
// 1 MB for bodies: a company's share of the half for other bodies is 64 kB, one of the largest, and 16 addresses'
// shares were once twice that half.
const Settings kFiftyKbSaves = {
    {"VANTIRO_MAX_BODY_MEMORY", "1048576"},       {"VANTIRO_MAX_JSON_BYTES", "65536"},
    {"VANTIRO_MAX_UPLOAD_BYTES", "32768"},        {"VANTIRO_MIN_BODY_RATE", "0"},
    {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "0"}, {"VANTIRO_MAX_BODY_MEMORY_PER_COMPANY", "0"},
    {"VANTIRO_BODY_STALL_TIMEOUT", "600"}};
// 4 MB for bodies, 2 MB of it for uploads of up to 768 kB: three addresses' shares of uploads once passed it.
const Settings kLogoUploads = {{"VANTIRO_MAX_BODY_MEMORY", "4194304"},
                               {"VANTIRO_MAX_UPLOAD_BYTES", "786432"},
                               {"VANTIRO_MIN_BODY_RATE", "0"},
                               {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "0"},
                               {"VANTIRO_MAX_BODY_MEMORY_PER_COMPANY", "0"},
                               {"VANTIRO_BODY_STALL_TIMEOUT", "600"}};

std::string address(int n)
{
    return "127.0.0." + std::to_string(2 + n);
}

// What the hostile client sends: REST bodies as a signed-in user of its own company's, or bodies with the anonymous
// key alone, to REST or to the storage's list (which takes JSON).
enum class Sender { CompanyUser, AnonymousRest, AnonymousStorage };

std::string bodyHead(Sender sender, const std::string& token, size_t size)
{
    const std::string length = "Content-Type: application/json\r\nContent-Length: " + std::to_string(size) + "\r\n";
    switch (sender) {
    case Sender::CompanyUser:
        return head("POST /rest/v1/clientes HTTP/1.1", length + "Authorization: Bearer " + token + "\r\n");
    case Sender::AnonymousRest:
        return head("POST /rest/v1/clientes HTTP/1.1", length);
    case Sender::AnonymousStorage:
        return head("POST /storage/v1/object/list/fotos-operacao HTTP/1.1", length);
    }
    return {};
}

// A body from `from`, all of it but the last byte: the server holds what it read until the end.
std::unique_ptr<RawTls> holdBody(int port, const std::string& from, Sender sender, const std::string& token,
                                 size_t size)
{
    auto conn = std::make_unique<RawTls>(port, nullptr, from.c_str());
    conn->send(bodyHead(sender, token, size) + std::string(size - 1, 'x'));
    return conn;
}

struct Held
{
    std::unique_ptr<RawTls> conn;
    int sender; // the address, or the company, whose body it is
};

// Waits until every sender of bodies had one answered before its end (refused for the budget or for who it is):
// from then on the server holds all it will of theirs. False when that never came.
bool eachRefused(std::vector<Held>& held, int senders)
{
    std::set<int> refused;
    std::vector<std::string> in(held.size());
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (static_cast<int>(refused.size()) < senders && Clock::now() < until) {
        std::vector<pollfd> fds;
        std::vector<size_t> which;
        for (size_t i = 0; i < held.size(); ++i)
            if (!held[i].conn->ended() && statusOf(in[i]) == 0) {
                fds.push_back({held[i].conn->fd(), POLLIN, 0});
                which.push_back(i);
            }
        if (fds.empty() || ::poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        for (size_t k = 0; k < fds.size(); ++k)
            if (fds[k].revents) {
                in[which[k]] += held[which[k]].conn->available();
                if (statusOf(in[which[k]]) >= 400)
                    refused.insert(held[which[k]].sender);
            }
    }
    return static_cast<int>(refused.size()) == senders;
}

struct Neighbour
{
    std::string token;
    std::string empresa;
    std::string cliente;
};

Neighbour signedInCompany()
{
    const auto company = vt::createCompany();
    const std::string cliente = vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) values ($1, 'C')"
                                                   " returning id::text as id",
                                                   {company.id})[0]["id"]
                                    .get<std::string>();
    return {company.admin.signIn(), company.id, cliente};
}

// The customer's note, saved as the customer form does.
int savesCustomer(int port, const Neighbour& n, size_t noteBytes)
{
    auto headers = bearer(n.token);
    headers.emplace("Prefer", "return=representation");
    const std::string note(noteBytes, 'n');
    const auto r = clientOf(port)->Patch(("/rest/v1/clientes?id=eq." + n.cliente).c_str(), headers,
                                         R"({"observacao":")" + note + R"("})", "application/json");
    return r ? r->status : 0;
}

// The company's logo.
int uploadsLogo(int port, const Neighbour& n, size_t bytes)
{
    auto headers = bearer(n.token);
    headers.emplace("x-upsert", "true");
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(bytes, '0');
    const auto r = clientOf(port)->Post(("/storage/v1/object/logos-empresas/" + n.empresa + "/logo.png").c_str(),
                                        headers, png, "image/png");
    return r ? r->status : 0;
}

struct BodiesRow
{
    const char* name;
    const Settings& settings;
    Sender sender;
    int companies;  // the hostile client's signed-in companies (CompanyUser)
    int addresses;  // the hostile client's, 127.0.0.2 on; a company's users send from all of them
    int bodiesEach; // held at once from each address, as many as its connections allow
    size_t size;    // of each body
    int rounds;     // of holding them, each until refused, then closing them all
    size_t saves;   // the neighbour's customer save of this many bytes must succeed meanwhile (0: none)
    size_t uploads; // the neighbour's logo upload of this many bytes must (0: none)
    bool later;     // once the hostile client left, a body of its is read
};

// Bodies held short of their last byte (which cost nothing to send and are never finished) while a signed-in
// company saves. One address once took the whole budget, and every company's save answered 503; a refused body
// once kept its bytes counted, until every body was refused. The budget was once shared by address, so a few
// addresses filled it with bodies of callers the server did not know, or one company's users from many addresses.
TEST(NeighbourBodies, BodiesHeldByOthersLeaveACompanysSavesServed)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<BodiesRow> rows = {
        // More than the whole budget, from one user: its company gets its share and no more.
        {"one user holding more than the budget", kSmallBudget, Sender::CompanyUser, 1, 1, 70, 2000, 1, 2100, 10240,
         false},
        {"one company's users from sixteen addresses while a company saves 50 kB", kFiftyKbSaves, Sender::CompanyUser,
         1, 16, 5, 60000, 1, 50000, 0, false},
        // Eight companies at their shares fill the half for bodies other than uploads; uploads keep theirs.
        {"eight companies at their shares", kSmallBudget, Sender::CompanyUser, 8, 1, 5, 2000, 1, 0, 10240, false},
        {"bodies refused for the budget, round after round", kSmallBudget, Sender::CompanyUser, 1, 1, 5, 2000, 5, 0, 0,
         true},
        // Callers the server does not know hold no body at all.
        {"sixteen addresses' anonymous bodies while a company saves 50 kB", kFiftyKbSaves, Sender::AnonymousRest, 0, 16,
         5, 60000, 1, 50000, 0, false},
        {"three addresses' anonymous storage bodies while a company uploads a 300 kB logo", kLogoUploads,
         Sender::AnonymousStorage, 0, 3, 4, 262144, 1, 0, 300 * 1024, false},
    };
    const Neighbour neighbour = signedInCompany();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> tokens;
        for (int c = 0; c < row.companies; ++c)
            tokens.push_back(vt::createCompany().admin.signIn());
        SecondServe server(row.settings);
        ASSERT_TRUE(server.up()) << "the second server never answered";
        const int senders = row.sender == Sender::CompanyUser ? row.companies : row.addresses;
        for (int round = 0; round < row.rounds; ++round) {
            std::vector<Held> held;
            for (int c = 0; c < std::max(1, row.companies); ++c)
                for (int a = 0; a < row.addresses; ++a)
                    for (int i = 0; i < row.bodiesEach; ++i) {
                        try {
                            const std::string token = tokens.empty() ? std::string() : tokens[c];
                            held.push_back({holdBody(server.port(), address(a + c), row.sender, token, row.size),
                                            row.sender == Sender::CompanyUser ? c : a});
                        } catch (const std::exception&) {
                            // past the address's connections
                        }
                    }
            if (!eachRefused(held, senders)) {
                ADD_FAILURE() << "a hostile sender never had a body refused";
                break;
            }
            if (row.saves) {
                EXPECT_EQ(savesCustomer(server.port(), neighbour, row.saves), 200);
            }
            if (row.uploads) {
                EXPECT_EQ(uploadsLogo(server.port(), neighbour, row.uploads), 200);
            }
        }
        if (!row.later)
            continue;
        // The server frees what the closed connections held once it sees them go.
        int status = 0;
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            RawTls conn(server.port(), nullptr, address(0).c_str());
            conn.send(bodyHead(row.sender, tokens.at(0), row.size) + std::string(row.size, 'x'));
            status = statusOf(conn.receive(true));
            if (status != 503)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_NE(status, 503) << "a body of the company's is still refused for the budget";
        EXPECT_NE(status, 0);
    }
}

// A company's bodies held from the server's own address, as far as its share goes, while another company's
// administrator adds an employee: the function's calls back come from that address too, and were once refused for
// its share ("Não foi possível cadastrar..."). They count under the session they carry.
TEST(NeighbourBodies, BodiesHeldFromTheServersOwnAddressLeaveAFunctionsCallsBackServed)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string hostile = vt::createCompany().admin.signIn();
    const auto company = vt::createCompany();
    const std::string admin = company.admin.signIn();
    SecondServe server(kSmallBudget);
    ASSERT_TRUE(server.up()) << "the second server never answered";
    std::vector<Held> held;
    for (int i = 0; i < 16; ++i)
        held.push_back({holdBody(server.port(), "127.0.0.1", Sender::CompanyUser, hostile, 2000), 0});
    ASSERT_TRUE(eachRefused(held, 1)) << "the company's bodies were never refused for its share";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string email = "novo-" + std::to_string(::getpid()) + "-" + std::to_string(i) + "-" +
                                  std::to_string(Clock::now().time_since_epoch().count()) + "@teste.local";
        const std::string body =
            nlohmann::json{{"nome", "NOVO"},          {"email", email},
                           {"senha", "segredo12"},    {"telefone", ""},
                           {"cargo", "Técnico"},      {"status", "ATIVO"},
                           {"cor_agenda", "#00897B"}, {"operacao_id", vt::sqlValue("select gen_random_uuid()::text")}}
                .dump();
        RawTls conn(server.port(), nullptr, "127.0.0.9");
        conn.send(head("POST /functions/v1/criar-funcionario HTTP/1.1",
                       "Authorization: Bearer " + admin +
                           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n") +
                  body);
        const std::string answer = conn.receive();
        EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 600);
    }
}

// A body that stops short of its end brings nothing more: it is cut within seconds (the minimum rate off here), and
// what it held is given back.
TEST(NeighbourBodies, StalledBodyIsCutAndGivesItsShareBack)
{
    std::signal(SIGPIPE, SIG_IGN);
    Settings settings = kSmallBudget;
    settings.back() = {"VANTIRO_BODY_STALL_TIMEOUT", "2"};
    SecondServe server(settings);
    ASSERT_TRUE(server.up()) << "the second server never answered";
    const std::string token = vt::createCompany().admin.signIn();
    std::vector<Held> held;
    for (int i = 0; i < 4; ++i)
        held.push_back({holdBody(server.port(), address(0), Sender::CompanyUser, token, 2000), 0});
    for (auto& h : held) {
        EXPECT_EQ(h.conn->receive(), "");
        EXPECT_TRUE(h.conn->closedByServer());
    }
    const Neighbour neighbour = signedInCompany();
    EXPECT_EQ(savesCustomer(server.port(), neighbour, 2100), 200);
}

struct SlotsRow
{
    const char* name;
    int addresses;  // the hostile client's, 127.0.0.2 on
    int tries;      // connections each address opens, each then idle after one request
    int heldAtMost; // of them each address holds
};

// Idle keep-alive connections (one request, then nothing) from a few addresses: each holds well under a quarter of
// the slots, and once they hold every slot a new client is still served. Four addresses once held them all.
TEST(NeighbourSlots, IdleConnectionsOfOthersLeaveANewClientServed)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<SlotsRow> rows = {
        {"one address asking for every slot", 1, 32, 4},
        {"eight addresses holding every slot", 8, 4, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecondServe server(Settings{{"VANTIRO_MAX_CONNECTIONS", "32"}, {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "0"}});
        ASSERT_TRUE(server.up()) << "the second server never answered";
        std::vector<std::unique_ptr<RawTls>> idle;
        for (int a = 0; a < row.addresses; ++a) {
            int held = 0;
            for (int i = 0; i < row.tries; ++i) {
                try {
                    auto conn = std::make_unique<RawTls>(server.port(), nullptr, address(a).c_str());
                    conn->send(head("GET /health HTTP/1.1"));
                    if (statusOf(conn->receive(true)) == 200) {
                        idle.push_back(std::move(conn));
                        ++held;
                    }
                } catch (const std::exception&) {
                    // refused
                }
            }
            EXPECT_LE(held, row.heldAtMost) << address(a);
        }
        int status = 0;
        try {
            RawTls newcomer(server.port(), nullptr, "127.0.0.100");
            newcomer.send(head("GET /health HTTP/1.1", "Connection: close\r\n"));
            status = statusOf(newcomer.receive());
        } catch (const std::exception&) {
            // refused
        }
        EXPECT_EQ(status, 200) << "the new client was refused";
    }
}

// The function runtime's own connection stays out of it (closing it would free no client's slot), and of the
// clients' idle connections the one idle longest goes: the slot is asked for by one more client once every slot is
// held by idle keep-alive connections, the runtime's calling back among them.
TEST(NeighbourSlots, ANewClientTakesTheSlotOfTheClientIdleLongest)
{
    std::signal(SIGPIPE, SIG_IGN);
    SecondServe server(Settings{{"VANTIRO_MAX_CONNECTIONS", "8"},
                                {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "4"},
                                {"VANTIRO_MAX_OPENING_PER_ADDRESS", "0"}});
    ASSERT_TRUE(server.up()) << "the second server never answered";
    const std::string token = vt::createCompany().admin.signIn();
    {
        // whoami calls back into the server; the runtime keeps that connection for its next call.
        RawTls caller(server.port(), nullptr, address(20).c_str());
        caller.send(head("POST /functions/v1/whoami HTTP/1.1", "Authorization: Bearer " + token +
                                                                   "\r\nContent-Type: application/json\r\n"
                                                                   "Content-Length: 2\r\nConnection: close\r\n") +
                    "{}");
        ASSERT_EQ(statusOf(caller.receive()), 200);
    }
    // Every slot held, the oldest first.
    std::vector<std::unique_ptr<RawTls>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawTls>(server.port(), nullptr, address(21 + i / 4).c_str()));
        idle.back()->send(head("GET /health HTTP/1.1"));
        ASSERT_EQ(statusOf(idle.back()->receive(true)), 200) << i;
    }
    RawTls newcomer(server.port(), nullptr, address(23).c_str());
    newcomer.send(head("GET /health HTTP/1.1", "Connection: close\r\n"));
    EXPECT_EQ(statusOf(newcomer.receive()), 200);
    // Those closed are the oldest ones: the first, and none after one still open.
    std::vector<bool> closed;
    for (auto& conn : idle) {
        conn->send(head("GET /health HTTP/1.1"));
        closed.push_back(statusOf(conn->receive(true)) != 200);
    }
    EXPECT_TRUE(closed[0]) << "the client idle longest kept its slot";
    for (size_t i = 1; i < closed.size(); ++i)
        EXPECT_TRUE(!closed[i] || closed[i - 1]) << "connection " << i << " closed before an older one";
}

// A TLS client that can send a request's record in two parts, as the network may bring it.
class SplitTls
{
public:
    SplitTls(int port, const char* from) : m_ctx(SSL_CTX_new(TLS_client_method()))
    {
        SSL_CTX_load_verify_locations(m_ctx, vt::TestEnv::get().caFile.c_str(), nullptr);
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        m_socket.open(tcp::v4());
        m_socket.bind(tcp::endpoint(net::ip::make_address(from), 0));
        m_socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_socket.native_handle());
        SSL_set_tlsext_host_name(m_ssl, "localhost");
        if (SSL_connect(m_ssl) != 1)
            throw std::runtime_error("no TLS handshake");
    }
    ~SplitTls()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
    }

    bool send(const std::string& bytes) { return SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size())) > 0; }

    // The TLS record of these bytes, made here without sending it, for the caller to send in parts.
    std::string record(const std::string& bytes)
    {
        BIO* out = BIO_new(BIO_s_mem());
        BIO* socket = SSL_get_wbio(m_ssl);
        BIO_up_ref(socket);
        SSL_set0_wbio(m_ssl, out);
        SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size()));
        std::string record(static_cast<size_t>(BIO_pending(out)), '\0');
        BIO_read(out, record.data(), static_cast<int>(record.size()));
        SSL_set0_wbio(m_ssl, socket);
        return record;
    }
    bool sendRaw(std::string_view bytes) { return ::send(m_socket.native_handle(), bytes.data(), bytes.size(), 0) > 0; }

    // One answer's status; 0 when the connection ends or nothing comes for 10 s.
    int status()
    {
        std::string in;
        char buf[4096];
        while (in.find("\r\n\r\n") == std::string::npos && RawTls::waitReadable(m_socket.native_handle())) {
            const int n = SSL_read(m_ssl, buf, sizeof buf);
            if (n <= 0 && SSL_get_error(m_ssl, n) != SSL_ERROR_WANT_READ)
                break;
            in.append(buf, static_cast<size_t>(std::max(n, 0)));
        }
        return statusOf(in);
    }

private:
    net::io_context m_io;
    tcp::socket m_socket{m_io};
    SSL_CTX* m_ctx;
    SSL* m_ssl = nullptr;
};

// A keep-alive connection whose next request has come in part (half a TLS record) is not idle: a new client asking
// for its slot leaves it, and the request is answered once the rest comes. Such a connection was once closed, and the
// request it had on its way went unanswered.
TEST(NeighbourSlots, AConnectionWithARequestComingKeepsItsSlot)
{
    std::signal(SIGPIPE, SIG_IGN);
    SecondServe server(Settings{{"VANTIRO_MAX_CONNECTIONS", "2"}, {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "4"}});
    ASSERT_TRUE(server.up()) << "the second server never answered";
    SplitTls coming(server.port(), address(30).c_str());
    ASSERT_TRUE(coming.send(head("GET /health HTTP/1.1")));
    ASSERT_EQ(coming.status(), 200);
    RawTls idle(server.port(), nullptr, address(31).c_str());
    idle.send(head("GET /health HTTP/1.1"));
    ASSERT_EQ(statusOf(idle.receive(true)), 200);
    // The idle longest of the two, with half of its next request in.
    const std::string record = coming.record(head("GET /health HTTP/1.1"));
    ASSERT_TRUE(coming.sendRaw(std::string_view(record).substr(0, record.size() / 2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RawTls newcomer(server.port(), nullptr, address(32).c_str());
    newcomer.send(head("GET /health HTTP/1.1", "Connection: close\r\n"));
    EXPECT_EQ(statusOf(newcomer.receive()), 200);
    coming.sendRaw(std::string_view(record).substr(record.size() / 2));
    EXPECT_EQ(coming.status(), 200) << "the request on its way went unanswered";
}

struct HandshakesRow
{
    const char* name;
    Settings settings;
    int eachAddress; // raw TCP connections each hostile address keeps trying to hold
};

// Raw TCP connections from `from` that never start TLS, `count` of them kept: one the server closes is opened again
// at the next round, as a hostile client would, until `running` turns false.
void holdHandshakes(int port, const std::string& from, int count, const std::atomic<bool>& running)
{
    net::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> held(static_cast<size_t>(count));
    while (running) {
        for (auto& s : held) {
            if (s) {
                pollfd p{s->native_handle(), POLLIN | POLLRDHUP, 0};
                if (::poll(&p, 1, 0) == 0)
                    continue;
                s.reset();
            }
            try {
                auto fresh = std::make_unique<tcp::socket>(io);
                fresh->open(tcp::v4());
                fresh->bind(tcp::endpoint(net::ip::make_address(from), 0));
                fresh->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
                s = std::move(fresh);
            } catch (const std::exception&) {
                // refused
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct Reads
{
    int sent = 0;
    int answered = 0;
    int unanswered = 0; // the connection ended with the request sent
    int refused = 0;    // a new connection failed
};

// A keep-alive client reading in a loop, with short pauses between its requests, until `until`.
Reads keepAliveReads(int port, const std::string& from, Clock::time_point until)
{
    Reads reads;
    auto conn = std::make_unique<RawTls>(port, nullptr, from.c_str());
    while (Clock::now() < until) {
        if (!conn) {
            try {
                conn = std::make_unique<RawTls>(port, nullptr, from.c_str());
            } catch (const std::exception&) {
                ++reads.refused;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
        }
        ++reads.sent;
        if (conn->send(head("GET /health HTTP/1.1")) && statusOf(conn->receive(true)) == 200) {
            ++reads.answered;
        } else {
            ++reads.unanswered;
            conn.reset();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return reads;
}

// Sixteen addresses keep connections in their TLS handshake (never started, opened again once closed) while
// keep-alive clients of other addresses read: every read is answered on the connection it was sent on. Only idle
// keep-alive connections once gave their slots to new ones, and the honest clients' were closed under their
// requests at every new hostile connection.
TEST(NeighbourSlots, HandshakesOfOthersLeaveKeepAliveClientsServed)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<HandshakesRow> rows = {
        // Each address's handshakes are bounded far below its connections: the slots never run short.
        {"sixteen addresses' handshakes, bounded by address",
         {{"VANTIRO_MAX_CONNECTIONS", "64"},
          {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "8"},
          {"VANTIRO_MAX_OPENING_PER_ADDRESS", "2"},
          {"VANTIRO_HEADER_TIMEOUT", "1"}},
         8},
        // Together they pass the slots: a handshake gives its slot before any idle keep-alive connection does.
        {"sixteen addresses' handshakes holding every slot",
         {{"VANTIRO_MAX_CONNECTIONS", "40"},
          {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "8"},
          {"VANTIRO_MAX_OPENING_PER_ADDRESS", "4"},
          {"VANTIRO_HEADER_TIMEOUT", "1"}},
         8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecondServe server(row.settings);
        ASSERT_TRUE(server.up()) << "the second server never answered";
        const auto until = Clock::now() + std::chrono::seconds(8);
        std::vector<Reads> reads(4);
        std::vector<std::thread> honest;
        for (size_t i = 0; i < reads.size(); ++i)
            honest.emplace_back([&, i, until] {
                // Connected before the hostile ones come.
                try {
                    reads[i] = keepAliveReads(server.port(), address(100 + static_cast<int>(i)), until);
                } catch (const std::exception&) {
                    reads[i].refused = 1;
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::atomic<bool> attacking{true};
        std::vector<std::thread> hostile;
        for (int a = 0; a < 16; ++a)
            hostile.emplace_back([&, a] { holdHandshakes(server.port(), address(a), row.eachAddress, attacking); });
        for (auto& t : honest)
            t.join();
        attacking = false;
        for (auto& t : hostile)
            t.join();
        for (const auto& r : reads) {
            EXPECT_GT(r.sent, 10);
            EXPECT_EQ(r.answered, r.sent);
            EXPECT_EQ(r.unanswered, 0) << "requests sent on connections closed under them";
            EXPECT_EQ(r.refused, 0) << "new connections refused";
        }
    }
}

} // namespace
