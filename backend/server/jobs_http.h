#pragma once

#include "server.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vb {

// Sends the edge-function calls that scheduled jobs leave in jobs.http_queue, for the local cluster, which has
// no pg_net: a POST through our own gateway with the service key, as pg_net does on a hosted project.
// Failures of the server's side (5xx, 408, 429, no answer) are retried with a growing pause, five tries in all.
class HttpQueueSender
{
public:
    explicit HttpQueueSender(const ServerContext& ctx);
    ~HttpQueueSender();
    HttpQueueSender(const HttpQueueSender&) = delete;
    HttpQueueSender& operator=(const HttpQueueSender&) = delete;

    // Polls the queue about once a second until destroyed.
    void start();
    // One pass over the calls that are due; answers how many were sent.
    int sendDue();

private:
    const ServerContext& m_ctx;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::string m_lastError;
    std::jthread m_thread;
};

} // namespace vb
