/*
 * A background thread claims the due rows of jobs.http_queue with one UPDATE, posts them one after
 * another to the functions gateway and writes each outcome back to its row. The claim counts the
 * try and moves the next attempt ahead before anything is sent, so what a crash leaves behind is
 * in the table and not in memory. The database connection goes back to the pool before the HTTP
 * calls and another is taken for each result.
 */
#include "jobs_http.h"

#include <httplib.h>

#include <sys/socket.h>

#include <iostream>
#include <memory>

namespace vb {
namespace {

constexpr int kMaxTries = 5;
constexpr int kBatch = 20;

struct Answer
{
    int status = 0; // 0: no answer
    std::string body;
};

// Decides whether an answer closes the row whatever tries are left. A 404 closes it at the first
// try, while 503, 429 and the 0 of a call without an answer leave it open.
bool finalAnswer(int status)
{
    return status >= 200 && status < 500 && status != 408 && status != 429;
}

} // namespace

HttpQueueSender::HttpQueueSender(const ServerContext& ctx) : m_ctx(ctx) {}

HttpQueueSender::~HttpQueueSender()
{
    // Not joinable if start() was not called. The stop request cuts the one-second wait short, but
    // a POST under way runs to its answer or timeout before join() returns.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_wake.notify_all();
        m_thread.join();
    }
}

void HttpQueueSender::start()
{
    m_thread = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            {
                // First wait: the server is not listening yet when the thread starts.
                std::unique_lock lock(m_mutex);
                (void)m_wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
                if (stop.stop_requested())
                    return;
            }
            try {
                // A full batch hints at more due rows, so the next pass follows without the pause:
                // 47 due rows go as 20, 20 and 7.
                while (sendDue() == kBatch && !stop.stop_requested()) {
                }
                // Forgotten after a good pass, so the same error is printed again if it comes back
                // later.
                m_lastError.clear();
            } catch (const std::exception& e) {
                // Before the first migrate the queue does not exist yet; say so once, not every second.
                if (m_lastError != e.what())
                    std::cerr << "jobs http queue: " << e.what() << std::endl;
                m_lastError = e.what();
            }
        }
    });
}

// Database errors leave by exception to the loop in start(); rows claimed but not yet posted then
// come due again when their claim runs out.
int HttpQueueSender::sendDue()
{
    std::vector<std::tuple<std::string, std::string, std::string, int>> calls;
    {
        auto db = m_ctx.adminPool->acquire();
        // Claimed for five minutes: another sender skips them meanwhile, and a crash only delays them.
        const PgResult r = db->exec("update jobs.http_queue q set proxima_tentativa_em = now() + interval '5 minutes', "
                                    "tentativas = q.tentativas + 1"
                                    " where q.id in (select id from jobs.http_queue where concluido_em is null and "
                                    "proxima_tentativa_em <= now()"
                                    " order by id limit " +
                                    std::to_string(kBatch) +
                                    " for update skip locked)"
                                    " returning q.id::text, q.funcao, q.corpo::text, q.tentativas");
        for (int i = 0; i < r.rows(); ++i)
            calls.emplace_back(std::string(r.get(i, 0)), std::string(r.get(i, 1)), std::string(r.get(i, 2)),
                               std::stoi(std::string(r.get(i, 3))));
    }
    for (const auto& [id, funcao, corpo, tentativas] : calls) {
        Answer answer;
        // Through the server's own socket when it has one, as the functions call back: a client address's share of
        // connections, full or not, never holds up the scheduled jobs.
        std::unique_ptr<httplib::ClientImpl> client;
        if (!m_ctx.functionsSocket.empty()) {
            client = std::make_unique<httplib::ClientImpl>(m_ctx.functionsSocket.string());
            client->set_address_family(AF_UNIX);
        } else {
            auto tls = std::make_unique<httplib::SSLClient>("localhost", m_ctx.cfg.port);
            tls->set_ca_cert_path(m_ctx.cfg.caCertPath().c_str());
            tls->enable_server_certificate_verification(true);
            client = std::move(tls);
        }
        client->set_connection_timeout(5);
        client->set_read_timeout(150);
        const httplib::Headers headers{{"Authorization", "Bearer " + m_ctx.serviceKey}, {"apikey", m_ctx.serviceKey}};
        if (auto res = client->Post("/functions/v1/" + funcao, headers, corpo, "application/json")) {
            answer.status = res->status;
            answer.body = res->body;
        } else {
            answer.body = httplib::to_string(res.error());
        }
        // An empty Param is SQL NULL: without an answer status_http is null and erro holds the
        // transport error instead of a text such as "HTTP 503".
        const Param status = answer.status ? Param{std::to_string(answer.status)} : Param{};
        const bool ok = answer.status >= 200 && answer.status < 300;
        const Param erro = ok ? Param{} : Param{answer.status ? "HTTP " + std::to_string(answer.status) : answer.body};
        auto db = m_ctx.adminPool->acquire();
        // The claim has already raised tentativas, so the fifth try arrives here as 5 and closes
        // the row even on a 503. Before that the claim's five minutes are replaced by 30, 60, 120
        // and 240 seconds after tries one to four.
        if (finalAnswer(answer.status) || tentativas >= kMaxTries)
            db->exec(
                "update jobs.http_queue set concluido_em = now(), status_http = $2::int, resposta = left($3, 4000),"
                " erro = $4 where id = $1::bigint",
                {id, status, answer.body, erro});
        else
            db->exec("update jobs.http_queue set status_http = $2::int, erro = $3,"
                     " proxima_tentativa_em = now() + make_interval(secs => 30 * power(2, tentativas - 1)) where id = "
                     "$1::bigint",
                     {id, status, erro});
    }
    return static_cast<int>(calls.size());
}

} // namespace vb
