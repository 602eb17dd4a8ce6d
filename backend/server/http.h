#pragma once

#include "config.h"
#include "pg.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vb {

class PgAsyncPool;

// Requests and responses as the endpoint families see them. Member names follow the snake_case of the HTTP
// library the handlers were first written against, so handlers read the same.
struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::multimap<std::string, std::string, CaseInsensitiveLess>;

// One capture of the route pattern.
struct Match : std::string
{
    std::string str() const { return *this; }
};

// A part of a multipart/form-data body.
struct FormPart
{
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

struct Request
{
    std::string method;
    std::string target; // as sent: path and query, still percent-encoded
    std::string path;   // decoded path, without the query
    HeaderMap headers;
    std::multimap<std::string, std::string> params; // decoded query parameters
    std::vector<Match> matches;                     // [0] the whole path, then the route's captures
    std::string body;
    std::vector<std::pair<std::string, FormPart>> files; // parts of a multipart/form-data body, by field name
    std::string remote_addr;
    // Set while the handler runs on an I/O thread: it must not block, and leaves its database work in
    // Response::pending, or throws NeedsWorker to be run again on a worker thread.
    bool nonBlocking = false;
    // How many times the handler asked to be run again later (Response::runAgainIn) for this request.
    int resumed = 0;

    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
    std::string get_header_value(const std::string& name, const char* fallback = "") const;
    bool has_param(const std::string& name) const { return params.count(name) > 0; }
    std::string get_param_value(const std::string& name) const;
    bool is_multipart_form_data() const;
};

struct Response;

// The database work a handler on an I/O thread leaves behind: its statements, run in one pipeline, and what
// makes the answer of their results or of the first error (both called on the same I/O thread).
struct PendingQuery
{
    std::vector<Statement> statements;
    Share caller; // whose shares of the connections the statements count against (Claims::share)
    std::function<void(std::vector<PgResult>& results, Response& res)> then;
    std::function<void(const PgError& error, Response& res)> failed;
};

// Thrown by a handler running on an I/O thread that would have to block (a multi-step transaction, a schema
// reload): the request is handled again from the start on a worker thread. With a ticket (PgPool::reserve), only
// once that is granted, so the handler runs once, with its connection, rather than failing on a full pool first.
struct NeedsWorker
{
    std::shared_ptr<PoolTicket> ticket;
};

class AsyncWork;

struct Response
{
    int status = -1; // -1: not answered yet
    HeaderMap headers;
    std::string body;
    std::shared_ptr<PendingQuery> pending;
    // Work left by a handler that waits on something other than the database (a call forwarded to an edge
    // function): it runs on the connection's I/O thread, so no worker thread waits with it.
    std::shared_ptr<AsyncWork> deferred;
    // Set by a worker handler that answers nothing yet: the request is handled again from the start after
    // this wait, which a timer on the connection's I/O thread keeps, so no worker sleeps through it.
    std::chrono::milliseconds runAgainIn{0};

    void set_header(const std::string& name, const std::string& value) { headers.emplace(name, value); }
    std::string get_header_value(const std::string& name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    void set_content(std::string content, const std::string& contentType);
};

// Response::deferred: started once on the connection's I/O thread, it calls done once, on that thread, with the
// answer. abort() (on that thread) says the client left: it should end soon, and still call done.
class AsyncWork
{
public:
    virtual ~AsyncWork() = default;
    virtual void start(boost::asio::any_io_executor ex, std::function<void(Response)> done) = 0;
    virtual void abort() = 0;
};

using Handler = std::function<void(const Request&, Response&)>;

// What a route's gate lets in of a body, from the caller its headers name.
struct BodyGrant
{
    // The most body bytes the route takes from this caller; negative once the gate answered res (the body is
    // then never read).
    long long limit = -1;
    bool upload = false; // counted with the uploads, apart from the other bodies
    // Whose share of the server's memory for bodies it counts against: a company, a user of none, the service
    // role. Empty for a caller the server does not know, whose body is never more than kUnknownCallerBody.
    std::string owner;
};

// The most a caller the server does not know (no key, the anonymous key) may send, on the few routes that take
// a body from one (sign-in, the public requests): bounded so, its bodies need no share of the memory for bodies.
constexpr long long kUnknownCallerBody = 8 * 1024;

// Runs once the header block is in and before any of the body is read; a route without one takes no body.
using Gate = std::function<BodyGrant(const Request&, Response&)>;

class Router
{
public:
    struct Route
    {
        std::string method;
        std::regex pattern;
        Handler handler;
        Gate gate;
        // Handler and gate know Request::nonBlocking: they first run on the I/O thread.
        bool nonBlocking = false;
        std::string prefix;   // what every path it takes starts with
        bool anyTail = false; // the pattern is the prefix and "(.*)"
    };

    // Routes are tried in the order they are added; HEAD takes the GET routes.
    void add(const std::string& method, const std::string& pattern, Handler handler, Gate gate = {},
             bool nonBlocking = false);
    void Get(const std::string& p, Handler h, Gate g = {}, bool nb = false)
    {
        add("GET", p, std::move(h), std::move(g), nb);
    }
    void Post(const std::string& p, Handler h, Gate g = {}, bool nb = false)
    {
        add("POST", p, std::move(h), std::move(g), nb);
    }
    void Put(const std::string& p, Handler h, Gate g = {}) { add("PUT", p, std::move(h), std::move(g)); }
    void Patch(const std::string& p, Handler h, Gate g = {}, bool nb = false)
    {
        add("PATCH", p, std::move(h), std::move(g), nb);
    }
    void Delete(const std::string& p, Handler h, Gate g = {}, bool nb = false)
    {
        add("DELETE", p, std::move(h), std::move(g), nb);
    }
    void Options(const std::string& p, Handler h, Gate g = {}) { add("OPTIONS", p, std::move(h), std::move(g)); }

    // The route for the request, with req.matches filled; nullptr when none takes it.
    const Route* match(Request& req) const;

private:
    std::vector<Route> m_routes;
};

// Percent-decoding; false for a malformed escape. plusIsSpace for query strings.
bool decodeUrl(std::string_view in, bool plusIsSpace, std::string& out);
// Splits a multipart/form-data body; false when it is malformed.
bool parseMultipart(const std::string& body, const std::string& contentType,
                    std::vector<std::pair<std::string, FormPart>>& parts);

// The HTTPS server: asynchronous accept, TLS, reads and writes on one I/O thread per core; an idle keep-alive
// connection holds no thread. Non-blocking routes (REST) are handled on the I/O thread, their statements run
// through db; the others on a bounded pool of worker threads.
class HttpServer
{
public:
    // db runs the statements that non-blocking handlers leave pending.
    HttpServer(const Config& cfg, const Router& router, PgAsyncPool& db);
    ~HttpServer();
    // Binds the port for this process alone; throws with a readable message when it is taken.
    void listen(const std::string& address, int port);
    // Serves on a socket already bound and listening, handed over by whoever started this process (the tests'
    // fixture binds port 0 and keeps the socket, so no other program can take the port in between). Throws
    // unless it listens on port.
    void adopt(int fd, int port);
    // Also serves the edge functions' calls back on a local socket at path, which only this user may open: they
    // are no client address's connections, and Config::maxFunctionConnections bounds them apart.
    void listenForFunctions(const std::string& path);
    void run(); // until stop()
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace vb
