#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vt {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse
{
    int status = 0; // 0 when the request never got an answer
    std::string body;
    nlohmann::json json; // the parsed body; null when it is not JSON
    httplib::Headers headers;

    std::string header(const std::string& name) const;
};

// A small HTTPS client for the test backend (verifies its certificate with the fixture's CA).
// Every call is synchronous; a missing answer gives status 0 instead of throwing.
class Http
{
public:
    Http();
    // Connects from the given loopback source address (e.g. "127.0.0.9"), so a test can act as a
    // distinct client address. Sign-in failures are rate-limited per address: a test that makes them
    // on purpose should use an address of its own rather than share 127.0.0.1 with every other test.
    explicit Http(const std::string& sourceAddress);

    // Keeps the connection (and its TLS session) open between calls, so a test can time a request alone.
    void keepAlive() { m_client.set_keep_alive(true); }

    HttpResponse get(const std::string& path, const Headers& headers = {});
    HttpResponse post(const std::string& path, const nlohmann::json& body, const Headers& headers = {});
    HttpResponse put(const std::string& path, const nlohmann::json& body, const Headers& headers = {});
    HttpResponse patch(const std::string& path, const nlohmann::json& body, const Headers& headers = {});
    HttpResponse del(const std::string& path, const Headers& headers = {});
    // Any method with a raw body and content type (storage uploads, odd payloads).
    HttpResponse send(const std::string& method, const std::string& path, const std::string& body,
                      const std::string& contentType, const Headers& headers = {});

private:
    httplib::SSLClient m_client;
};

// Headers the hosted client sends: the anon key as apikey, plus a bearer token when one is given.
Headers anonHeaders();
Headers userHeaders(const std::string& accessToken);
Headers serviceHeaders();

// The server reloads its catalogue asynchronously after `NOTIFY pgrst, 'reload schema'`: waits (up to 10 s)
// until each of these tables or views answers over REST instead of 404.
void waitUntilServed(const std::vector<std::string>& relations);

// Signs claims with the test backend's JWT secret (HS256). Adds iat and a one-hour exp when absent.
std::string signToken(nlohmann::json claims);

} // namespace vt
