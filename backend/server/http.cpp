/*
 * Chooses the route for a request and breaks percent-encoded text and multipart bodies into plain
 * strings, with header lookups that ignore case. Router::add works out a literal prefix for each
 * pattern once, so that Router::match can reject most routes by a string comparison and fall back
 * on the regular expression only when needed. The route match returns points into the router's own
 * vector, so routes have to be added before matching starts: a later add may move them. The two
 * parsers report malformed input by returning false, and may by then have written part of their
 * output.
 */
#include "http.h"

#include <strings.h>

namespace vb {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    // Names differing only in case count as equal keys, so a find or erase on a HeaderMap reaches
    // every spelling.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string Request::get_header_value(const std::string& name, const char* fallback) const
{
    const auto it = headers.find(name);
    // fallback must not be null, since a std::string is built from it when the header is absent.
    return it == headers.end() ? std::string(fallback) : it->second;
}

std::string Request::get_param_value(const std::string& name) const
{
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

bool Request::is_multipart_form_data() const
{
    const std::string type = get_header_value("Content-Type");
    // Compares just the 19 characters of the media type, so the boundary parameter after it does
    // not matter.
    return strncasecmp(type.c_str(), "multipart/form-data", 19) == 0;
}

void Response::set_content(std::string content, const std::string& contentType)
{
    body = std::move(content);
    // The map is a multimap: without the erase, a second call would leave two Content-Type
    // headers.
    headers.erase("Content-Type");
    headers.emplace("Content-Type", contentType);
}

void Router::add(const std::string& method, const std::string& pattern, Handler handler, Gate gate, bool nonBlocking)
{
    // The pattern's literal start rules most routes out without running the regular expression.
    const size_t literal = pattern.find_first_of(".[]()*+?{}|^$\\");
    // "/a/(.*)" gives the prefix "/a/" and anyTail true; "/a/([0-9]+)" has the same prefix but
    // still needs its expression. A pattern with no special character is its own prefix.
    const bool anyTail = literal != std::string::npos && pattern.compare(literal, std::string::npos, "(.*)") == 0;
    m_routes.push_back({method, std::regex(pattern), std::move(handler), std::move(gate), nonBlocking,
                        pattern.substr(0, literal), anyTail});
}

const Router::Route* Router::match(Request& req) const
{
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const auto& route : m_routes) {
        if (route.method != method || req.path.compare(0, route.prefix.size(), route.prefix) != 0)
            continue;
        // A literal start and "(.*)" (whose dot takes anything but a line end), the REST routes' shape, needs no
        // regular expression: matching one cost more than the rest of the routing of a request.
        if (route.anyTail && req.path.find_first_of("\r\n", route.prefix.size()) == std::string::npos) {
            // Filled as the expression would: "/a/b" under the prefix "/a/" gives "/a/b" and "b";
            // an empty tail gives an empty capture.
            req.matches.clear();
            req.matches.push_back(Match{req.path});
            req.matches.push_back(Match{req.path.substr(route.prefix.size())});
            return &route;
        }
        std::smatch m;
        if (!std::regex_match(req.path, m, route.pattern))
            continue;
        req.matches.clear();
        // The captures are copied because m only holds iterators into req.path.
        for (const auto& sub : m)
            req.matches.push_back(Match{sub.str()});
        return &route;
    }
    return nullptr;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of `key=` in a header like `form-data; name="file"; filename="a.png"`.
std::string headerParam(const std::string& header, const std::string& key)
{
    size_t pos = 0;
    while ((pos = header.find(key + "=", pos)) != std::string::npos) {
        // Skips a key that is the tail of a longer one: "name=" is also found inside "filename=",
        // where an "e" precedes it.
        if (pos > 0 && header[pos - 1] != ' ' && header[pos - 1] != ';') {
            pos += key.size();
            continue;
        }
        pos += key.size() + 1;
        if (pos < header.size() && header[pos] == '"') {
            const auto end = header.find('"', pos + 1);
            return header.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        }
        const auto end = header.find(';', pos);
        return header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    }
    return {};
}

} // namespace

bool decodeUrl(std::string_view in, bool plusIsSpace, std::string& out)
{
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            // Both digits must be present: "%4" at the end is refused.
            if (i + 2 >= in.size())
                return false;
            const int hi = hexValue(in[i + 1]);
            const int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // "%2F" gives 2 * 16 + 15 = 47, a slash.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

bool parseMultipart(const std::string& body, const std::string& contentType,
                    std::vector<std::pair<std::string, FormPart>>& parts)
{
    const std::string boundary = headerParam(contentType, "boundary");
    if (boundary.empty())
        return false;
    const std::string delimiter = "--" + boundary;
    size_t pos = body.find(delimiter);
    if (pos == std::string::npos)
        return false;
    while (true) {
        // On each pass pos stands at a delimiter; what follows it decides: "--" ends the body, a
        // line end opens another part.
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0)
            return true;
        if (body.compare(pos, 2, "\r\n") != 0)
            return false;
        pos += 2;
        const auto headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos)
            return false;
        FormPart part;
        size_t line = pos;
        while (line < headEnd) {
            auto eol = body.find("\r\n", line);
            if (eol == std::string::npos || eol > headEnd)
                eol = headEnd;
            const std::string header = body.substr(line, eol - line);
            const auto colon = header.find(':');
            if (colon != std::string::npos) {
                const std::string name = header.substr(0, colon);
                std::string value = header.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                if (strcasecmp(name.c_str(), "Content-Disposition") == 0) {
                    part.name = headerParam(value, "name");
                    part.filename = headerParam(value, "filename");
                } else if (strcasecmp(name.c_str(), "Content-Type") == 0) {
                    part.content_type = value;
                }
            }
            line = eol + 2;
        }
        const size_t contentStart = headEnd + 4;
        // The line end before a delimiter belongs to the delimiter, so it is left out of the
        // content.
        const auto next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos)
            return false;
        part.content = body.substr(contentStart, next - contentStart);
        // The pair builds its first member before its second, so the name is copied before part is
        // moved from.
        parts.emplace_back(part.name, std::move(part));
        // Steps over the line end only, leaving pos at the delimiter for the next pass.
        pos = next + 2;
    }
}

} // namespace vb
