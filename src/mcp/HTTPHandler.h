#pragma once
// The HTTP messages of the MCP endpoint and the routing that pairs a server with its bearer
// token: POST /mcp carries one JSON-RPC message from a loopback Host and Origin, /health answers
// without a token.
#include "mcp/MCPServer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::mcp {

struct HTTPRequest {
    std::string method;                          // as sent, case kept
    std::string path;                            // the target without its query, not decoded
    std::map<std::string, std::string> headers;  // lower-case names, trimmed values, the last one wins
    std::string body;                            // exactly Content-Length bytes

    bool operator==(const HTTPRequest&) const = default;

    // The request held by the bytes received so far; absent while it is incomplete (or its
    // head can never become a request).
    static std::optional<HTTPRequest> parse(std::string_view received);
};

struct HTTPResponse {
    std::int64_t status = 200;
    std::map<std::string, std::string> headers;
    std::string body;

    bool operator==(const HTTPResponse&) const = default;

    // The whole response as sent: status line, headers, Content-Length, Connection: close.
    std::string serialized() const;

    // A text/plain (UTF-8) response.
    static HTTPResponse text(std::int64_t status, std::string_view text);
};

class HTTPHandler {
public:
    HTTPHandler(std::shared_ptr<const MCPServer> server, std::string token)
        : server_(std::move(server)), token_(std::move(token)) {}

    // Routes one request; never throws.
    HTTPResponse respond(const HTTPRequest& request) const;

    const std::shared_ptr<const MCPServer>& server() const { return server_; }

    // Whether an Origin header value names this computer's loopback host.
    static bool originAllowed(std::string_view origin);
    // Whether a Host header value is a loopback name or address (localhost, 127.0.0.1, [::1])
    // with or without a port.
    static bool hostAllowed(std::string_view host);

private:
    std::shared_ptr<const MCPServer> server_;
    std::string token_;

    bool authorized(const HTTPRequest& request) const;
};

}  // namespace tavrin::mcp
