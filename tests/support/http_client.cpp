/*
 * Sends the tests' HTTPS requests to the configured host and turns each answer into a plain
 * status, headers, body and parsed JSON. The verb methods all funnel into send, while the header
 * builders choose the identity a request carries: anonymous, a signed-in user or the service key.
 * The remaining helpers poll until relations are served and sign tokens with the test secret.
 */
#include "http_client.h"
#include "test_env.h"

#include "jwt.h"

#include <chrono>
#include <thread>

namespace vt {

// Header names compare without regard to case. The first match wins, and a missing header looks
// the same as an empty one.
std::string HttpResponse::header(const std::string& name) const
{
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return {};
}

Http::Http() : m_client(TestEnv::get().host, TestEnv::get().port)
{
    m_client.set_ca_cert_path(TestEnv::get().caFile.c_str());
    m_client.enable_server_certificate_verification(true);
    m_client.set_read_timeout(60, 0);
    // A request goes out as headers then body: without this the body waits for the server's delayed ACK.
    m_client.set_tcp_nodelay(true);
}

// Binds outgoing connections to this local address, so it must be one the machine owns.
Http::Http(const std::string& sourceAddress) : Http()
{
    m_client.set_interface(sourceAddress);
}

// A transport failure does not throw: the caller gets a default HttpResponse, so check the status
// before using the body.
HttpResponse Http::send(const std::string& method, const std::string& path, const std::string& body,
                        const std::string& contentType, const Headers& headers)
{
    httplib::Request req;
    req.method = method;
    req.path = path;
    for (const auto& [k, v] : headers)
        req.headers.emplace(k, v);
    // POST, PUT and PATCH carry a Content-Type even with an empty body; GET and DELETE get one
    // only when there is a body.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        req.body = body;
        req.headers.emplace("Content-Type", contentType);
    }
    HttpResponse out;
    auto res = m_client.send(req);
    if (!res)
        return out;
    out.status = res->status;
    out.body = res->body;
    out.headers = res->headers;
    // The false argument turns parse exceptions off, so a body that is not JSON yields a discarded
    // value. It becomes null below, and the raw text stays in body.
    if (!out.body.empty())
        out.json = nlohmann::json::parse(out.body, nullptr, false);
    if (out.json.is_discarded())
        out.json = nullptr;
    return out;
}

HttpResponse Http::get(const std::string& path, const Headers& headers)
{
    return send("GET", path, {}, {}, headers);
}

// A null json value is dumped as the text "null", so the request body is never empty.
HttpResponse Http::post(const std::string& path, const nlohmann::json& body, const Headers& headers)
{
    return send("POST", path, body.dump(), "application/json", headers);
}

HttpResponse Http::put(const std::string& path, const nlohmann::json& body, const Headers& headers)
{
    return send("PUT", path, body.dump(), "application/json", headers);
}

HttpResponse Http::patch(const std::string& path, const nlohmann::json& body, const Headers& headers)
{
    return send("PATCH", path, body.dump(), "application/json", headers);
}

HttpResponse Http::del(const std::string& path, const Headers& headers)
{
    return send("DELETE", path, {}, {}, headers);
}

Headers anonHeaders()
{
    return {{"apikey", TestEnv::get().anonKey}, {"Authorization", "Bearer " + TestEnv::get().anonKey}};
}

// apikey stays the anon key; the bearer token is what identifies the user.
Headers userHeaders(const std::string& accessToken)
{
    return {{"apikey", TestEnv::get().anonKey}, {"Authorization", "Bearer " + accessToken}};
}

Headers serviceHeaders()
{
    return {{"apikey", TestEnv::get().serviceKey}, {"Authorization", "Bearer " + TestEnv::get().serviceKey}};
}

// All relations share one ten-second deadline, though each is requested at least once. Only a 404
// keeps the wait going, and running out of time raises no error, so the test's own request shows
// the failure.
void waitUntilServed(const std::vector<std::string>& relations)
{
    Http http;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& r : relations)
        while (http.get("/rest/v1/" + r + "?limit=0", serviceHeaders()).status == 404 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Claims already present are kept, so a test can pass an exp in the past to get an expired token.
// A missing exp is set 3600 seconds after the current time, even when the caller supplied a
// different iat.
std::string signToken(nlohmann::json claims)
{
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!claims.contains("iat"))
        claims["iat"] = now;
    if (!claims.contains("exp"))
        claims["exp"] = now + 3600;
    return vb::signJwt(claims, TestEnv::get().jwtSecret);
}

} // namespace vt
