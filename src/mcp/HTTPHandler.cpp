/*
 * Answers HTTP requests for the MCP endpoint and turns the answers into bytes. A request passes
 * checks of path, method, Origin, Host and bearer token, in that order, and only then reaches the
 * server object, whose optional reply decides between 200 and 202. Origin and Host are held to
 * loopback names, which keeps web pages from other sites out. The parsing of requests is left to
 * HTTPRequestReader.
 */
#include "mcp/HTTPHandler.h"

#include "mcp/HTTPRequestReader.h"

#include "core/util/Sha256.h"

#include <openssl/crypto.h>

namespace tavrin::mcp {
namespace {

std::string_view reasonPhrase(std::int64_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        // Codes not listed, such as 500, get this generic word; clients go by the number.
        default:
            return "Status";
    }
}

bool isSchemeCharacter(char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The host of an absolute URL with an authority ("scheme://host[:port]..."); absent for
// anything that is no such URL.
std::optional<std::string> urlHost(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
        if (!isSchemeCharacter(url[i], i == 0)) return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host, port;
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets stay part of the host, so an IPv6 loopback comes out as "[::1]".
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        size_t portColon = authority.find(':');
        host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
    }
    for (char c : port)
        if (c < '0' || c > '9') return std::nullopt;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;
    if (host.empty()) return std::nullopt;
    return std::string(host);
}

// Compares digests, so neither the content nor the length of the token shows in the time
// the comparison takes.
bool constantTimeEqual(std::string_view a, std::string_view b) {
    std::string da = Sha256::hex(a), db = Sha256::hex(b);
    // Both operands are 64 hexadecimal digits, so the one length fits both, and CRYPTO_memcmp does
    // not stop at the first difference.
    return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

}  // namespace

std::optional<HTTPRequest> HTTPRequest::parse(std::string_view received) {
    HTTPRequestReader reader;
    // Anything but a complete request gives no value: malformed input and input that merely ends
    // too early look the same to the caller.
    if (reader.append(received) != HTTPRequestReader::State::complete) return std::nullopt;
    return reader.take();
}

std::string HTTPResponse::serialized() const {
    std::string out;
    out.reserve(128 + body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reasonPhrase(status);
    out += "\r\n";
    for (const auto& [name, value] : headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // Length and connection headers are added here, so `headers` should not contain them. The
    // length counts bytes, not characters, and is written as 0 for an empty body.
    out += "Content-Length: ";
    out += std::to_string(body.size());
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

HTTPResponse HTTPResponse::text(std::int64_t status, std::string_view text) {
    return HTTPResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::string(text)};
}

// The port and scheme are ignored: a page served from any port of this computer is accepted. The
// host is compared exactly, letter case included.
bool HTTPHandler::originAllowed(std::string_view origin) {
    auto host = urlHost(origin);
    return host && (*host == "localhost" || *host == "127.0.0.1" || *host == "::1" || *host == "[::1]");
}

// Takes a Host header, which has no scheme. "LocalHost:8080" splits into name and port and passes
// after lowering; "localhost:" is refused for its empty port, and a bare "::1" because IPv6 needs
// brackets.
bool HTTPHandler::hostAllowed(std::string_view host) {
    std::string_view name = host, port;
    if (host.starts_with('[')) {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(0, close + 1);
        std::string_view after = host.substr(close + 1);
        if (!after.empty() && after[0] != ':') return false;
        if (!after.empty()) port = after.substr(1);
        if (after == ":") return false;
    } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        if (port.empty()) return false;
    }
    for (char c : port)
        if (c < '0' || c > '9') return false;
    // Host names compare without regard to letter case; the addresses have none.
    std::string lowered(name);
    // Lowers ASCII letters by hand, independent of the process locale.
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered == "localhost" || lowered == "127.0.0.1" || lowered == "[::1]";
}

bool HTTPHandler::authorized(const HTTPRequest& request) const {
    // Header names are looked up in lower case here and in respond, so the request's map must find
    // them under that spelling.
    auto found = request.headers.find("authorization");
    if (found == request.headers.end()) return false;
    // The whole value is compared, so the scheme must be written "Bearer" with one space after it.
    return constantTimeEqual(found->second, "Bearer " + token_);
}

HTTPResponse HTTPHandler::respond(const HTTPRequest& request) const {
    try {
        // Answered before the other checks, so a health probe needs no token and may use any
        // method.
        if (request.path == "/health") return HTTPResponse::text(200, "ok");
        if (request.path != "/mcp") return HTTPResponse::text(404, "not found");
        if (request.method != "POST") return HTTPResponse{405, {{"Allow", "POST"}}, {}};
        // A missing Origin is accepted, since clients other than browsers commonly send none; the
        // token is still required. The same holds for Host below.
        if (auto origin = request.headers.find("origin");
            origin != request.headers.end() && !originAllowed(origin->second))
            return HTTPResponse::text(403, "origin not allowed");
        // A page that rebinds its own name to this computer still sends that name as Host.
        if (auto host = request.headers.find("host"); host != request.headers.end() && !hostAllowed(host->second))
            return HTTPResponse::text(403, "host not allowed");
        if (!authorized(request)) return HTTPResponse{401, {{"WWW-Authenticate", "Bearer"}}, "missing or wrong token"};
        auto reply = server_->handle(request.body);
        // No reply means there is nothing to send back, as with a JSON-RPC notification, so the
        // request is acknowledged with an empty body.
        if (!reply) return HTTPResponse{202, {}, {}};
        return HTTPResponse{200, {{"Content-Type", "application/json"}}, std::move(*reply)};
    } catch (...) {
        // Only memory exhaustion gets here; the peer sees a plain refusal.
        return HTTPResponse{500, {}, {}};
    }
}

}  // namespace tavrin::mcp
