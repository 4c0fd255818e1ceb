/*
 * Checks the HTTP layer without a socket: bytes become a request, the handler turns a request into
 * a response, and the response becomes bytes again. One table of raw inputs feeds two tests, so
 * that parsing a whole string and parsing it byte by byte are held to the same answers. The reader
 * collects pieces until they form a request or pass a size limit, after which take hands the
 * request over. The handler tests mostly build requests directly, with lower-case header names as
 * the parser yields them, and so reach the routing and token rules without parsing.
 */
#include "mcp/HTTPHandler.h"
#include "mcp/HTTPRequestReader.h"

#include <gtest/gtest.h>

namespace tavrin::mcp {
namespace {

using Headers = std::map<std::string, std::string>;

// An empty expected value covers two situations that parse does not tell apart: bytes that may
// still grow into a request, and a finished head that can never become one, such as a request line
// with no target.
struct ParseCase {
    std::string bytes;
    std::optional<HTTPRequest> expected;
};

// Built once and returned by reference, so both tests walk the same list. The rows also fix the
// parser's rules: header names are lower-cased, methods are not, the query is cut from the path,
// and percent escapes stay as they are.
const std::vector<ParseCase>& parseCases() {
    // A Content-Length that cannot be used counts as no body, not as an error: "1e3", "-5" and a
    // number too large for 64 bits all give an empty body. The largest signed 64-bit value is
    // still a valid length, so that request stays incomplete with its two body bytes, and adding
    // the head size to it must not overflow.
    static const std::vector<ParseCase> cases{
        {"POST /mcp HTTP/1.1\r\nHost: x\r\n", std::nullopt},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", std::nullopt},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde",
         HTTPRequest{"POST", "/mcp", {{"content-length", "5"}}, "abcde"}},
        {"POST /mcp HTTP/1.1\r\nCONTENT-LENGTH: 3\r\n\r\nabcdef",
         HTTPRequest{"POST", "/mcp", {{"content-length", "3"}}, "abc"}},
        {"post  /mcp?x=1   HTTP/1.1\r\ncOnTeNt-LeNgTh:\t2 \r\n\r\nab",
         HTTPRequest{"post", "/mcp", {{"content-length", "2"}}, "ab"}},
        {"GET /mcp? HTTP/1.1\r\n\r\n", HTTPRequest{"GET", "/mcp", {}, ""}},
        {"GET ? HTTP/1.1\r\n\r\n", HTTPRequest{"GET", "/", {}, ""}},
        {"GET /a%20b?q HTTP/1.1\r\n\r\n", HTTPRequest{"GET", "/a%20b", {}, ""}},
        {"GET /x\r\nno colon here\r\nX-A: 1\r\nx-a: 2\r\n\r\n", HTTPRequest{"GET", "/x", {{"x-a", "2"}}, ""}},
        {"GET\r\n\r\n", std::nullopt},
        {"\r\n\r\n", std::nullopt},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n{}",
         HTTPRequest{"POST", "/mcp", {{"content-length", "1e3"}}, ""}},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n{}",
         HTTPRequest{"POST", "/mcp", {{"content-length", "1 2"}}, ""}},
        {"POST /mcp HTTP/1.1\r\nContent-Length: +2\r\n\r\n{}",
         HTTPRequest{"POST", "/mcp", {{"content-length", "+2"}}, "{}"}},
        {"POST /mcp HTTP/1.1\r\nContent-Length: -5\r\n\r\n{}",
         HTTPRequest{"POST", "/mcp", {{"content-length", "-5"}}, ""}},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n{}",
         HTTPRequest{"POST", "/mcp", {{"content-length", "99999999999999999999"}}, ""}},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n{}", std::nullopt},
        {"GET /\xff HTTP/1.1\r\n\r\n", HTTPRequest{"GET", "/\xEF\xBF\xBD", {}, ""}},
        {"GET / HTTP/1.1\r\nX: \xC2\xA0v\xE2\x80\x83\r\n\r\n", HTTPRequest{"GET", "/", {{"x", "v"}}, ""}},
    };
    return cases;
}

TEST(HTTPRequest, ParsesWhatHasArrived) {
    // The raw bytes are printed on failure because the cases have no names of their own.
    for (const auto& [bytes, expected] : parseCases()) EXPECT_EQ(HTTPRequest::parse(bytes), expected) << bytes;
}

// The listener's reader sees a slow peer's bytes one at a time: the blank line may arrive
// split anywhere, and the request must be the one the whole bytes give, at the first byte
// that completes it.
TEST(HTTPRequestReader, BytesOneByOneGiveWhatTheWholeGives) {
    for (const auto& [bytes, expected] : parseCases()) {
        HTTPRequestReader reader;
        std::optional<HTTPRequest> got;
        // Stops at the first complete request, so surplus bytes are never appended. With length 3
        // and body "abcdef", the loop ends after "c".
        for (size_t i = 0; i < bytes.size() && !got; ++i) {
            if (reader.append(bytes.substr(i, 1)) != HTTPRequestReader::State::complete) continue;
            got = reader.take();
            // The two checks pin the moment of completion from both sides: the prefix ending at
            // this byte parses to the same request, and the prefix one byte shorter does not parse
            // yet.
            EXPECT_EQ(got, HTTPRequest::parse(bytes.substr(0, i + 1))) << bytes;
            EXPECT_EQ(HTTPRequest::parse(bytes.substr(0, i)), std::nullopt) << bytes;
        }
        // For rows that expect nothing, got has stayed empty through all the bytes, so this also
        // proves that the reader never reported completion.
        EXPECT_EQ(got, expected) << bytes;
    }
    // A head of many lines arriving byte by byte is parsed once it is whole.
    std::string head = "POST /mcp HTTP/1.1\r\n";
    // With the Content-Length line added below, these 2000 lines make the 2001 headers counted at
    // the end; the request line is not a header.
    for (int i = 0; i < 2000; ++i) head += "X-Filler-" + std::to_string(i) + ": value\r\n";
    std::string request = head + "Content-Length: 2\r\n\r\n{}";
    HTTPRequestReader reader;
    // The last byte is held back, so each append here must leave the reader waiting. The view
    // passed in points at the loop variable and is good for that one call, so the reader has to
    // copy what it keeps.
    for (char c : request.substr(0, request.size() - 1))
        ASSERT_EQ(reader.append(std::string_view(&c, 1)), HTTPRequestReader::State::reading);
    ASSERT_EQ(reader.append("}"), HTTPRequestReader::State::complete);
    auto parsed = reader.take();
    EXPECT_EQ(parsed.body, "{}");
    EXPECT_EQ(parsed.headers.size(), 2001u);
    EXPECT_EQ(parsed.headers["x-filler-1999"], "value");
}

// The limit applies to bytes held without a complete request. A request that completes in the same
// append wins over the limit, even when it is longer than 24 bytes, and once complete the state
// does not change with further input.
TEST(HTTPRequestReader, MoreThanTheLimitWithoutARequestIsTooLarge) {
    using State = HTTPRequestReader::State;
    struct Case {
        std::vector<std::string> pieces;
        State expected;
    };
    for (const auto& [pieces, expected] : std::vector<Case>{
             {{"GET / HTTP/1.1\r\n", "X: 12345"}, State::reading},        // 24 bytes: at the limit
             {{"GET / HTTP/1.1\r\n", "X: 123456"}, State::tooLarge},      // 25 bytes
             {{"GET\r\n\r\n", "0123456789", "0123456"}, State::reading},  // a head that never parses
             {{"GET\r\n\r\n", "0123456789", "01234567"}, State::tooLarge},
             {{"POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\n123456789"}, State::complete},  // whole in one read
             {{"GET / HTTP/1.1\r\n\r\n", "more bytes than the limit"}, State::complete},    // extra bytes ignored
         }) {
        // A limit of 24 makes the edge easy to count: the request line with its line break is 16
        // bytes, so "X: 12345" brings the total to exactly 24 and one more digit goes over.
        HTTPRequestReader reader(24);
        State state = State::reading;
        // Only the state after the last piece is judged, so in the two-piece rows an earlier
        // completion must survive the later append.
        for (const auto& piece : pieces) state = reader.append(piece);
        EXPECT_EQ(state, expected) << pieces.front();
    }
}

TEST(HTTPResponse, SerializesWithLengthAndClose) {
    // The text helper supplies the Content-Type; the responses built by hand below have none.
    // Content-Length and Connection are added by serialized itself, even for an empty body.
    EXPECT_EQ(HTTPResponse::text(200, "ok").serialized(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\nConnection: "
              "close\r\n\r\nok");
    EXPECT_EQ((HTTPResponse{202, {}, {}}).serialized(),
              "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // A status without a known reason phrase falls back to the word "Status", which keeps the
    // status line well formed.
    EXPECT_EQ((HTTPResponse{418, {}, "x"}).serialized(),
              "HTTP/1.1 418 Status\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx");
    for (auto [status, reason] : std::initializer_list<std::pair<int, const char*>>{{400, "Bad Request"},
                                                                                    {401, "Unauthorized"},
                                                                                    {403, "Forbidden"},
                                                                                    {404, "Not Found"},
                                                                                    {405, "Method Not Allowed"},
                                                                                    {413, "Payload Too Large"}})
        EXPECT_TRUE((HTTPResponse{status, {}, {}})
                        .serialized()
                        .starts_with("HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n"));
}

TEST(HTTPHandler, OriginMustNameTheLoopbackHost) {
    // Scheme and port are free, but the host has to match exactly. User information before the "@"
    // is skipped, so "user@localhost" names localhost.
    for (const char* origin : {"http://localhost", "https://localhost:3000", "http://127.0.0.1:8787", "http://[::1]:80",
                               "vscode-webview://localhost", "http://user@localhost/path?q#f", "app://127.0.0.1/"})
        EXPECT_TRUE(HTTPHandler::originAllowed(origin)) << origin;
    for (const char* origin :
         {"null", "", "localhost", "http://evil.com", "http://localhost.evil.com", "http://localhost@evil.com",
          "http://127.0.0.2", "http://LOCALHOST", "http://", "file:///etc", "http://localhost:port", "http://[::1",
          "//localhost", "1http://localhost"})
        EXPECT_FALSE(HTTPHandler::originAllowed(origin)) << origin;
}

TEST(HTTPHandler, HostMustBeALoopbackNameOrAddress) {
    // A Host value has no scheme: it is a name or address with an optional port, and the name
    // matches in any letter case.
    for (const char* host :
         {"localhost", "localhost:8787", "LocalHost:1", "127.0.0.1", "127.0.0.1:80", "[::1]", "[::1]:8787"})
        EXPECT_TRUE(HTTPHandler::hostAllowed(host)) << host;
    // A colon must be followed by digits and nothing else, so "localhost:" and "localhost:80x"
    // both fail. An IPv6 address needs its brackets, and a name that merely begins with a loopback
    // address does not match.
    for (const char* host : {"", "evil.com", "evil.com:8787", "localhost.evil.com", "127.0.0.2", "127.0.0.1.nip.io",
                             "::1", "[::1", "[::1]x", "[::1]:", "localhost:", "localhost:80x", "localhost:80:80",
                             "user@localhost", "0.0.0.0", "[::2]:80"})
        EXPECT_FALSE(HTTPHandler::hostAllowed(host)) << host;
}

// Each test gets a fresh handler with a fixed token. The server behind it is given two null
// arguments, which is enough for ping and for the initialized notification.
class HTTPHandlerTest : public ::testing::Test {
protected:
    HTTPHandler handler{std::make_shared<MCPServer>(nullptr, nullptr), "s3cret"};

    HTTPResponse post(Headers headers, std::string body, std::string path = "/mcp", std::string method = "POST") {
        return handler.respond(HTTPRequest{std::move(method), std::move(path), std::move(headers), std::move(body)});
    }
};

// The rows fix the order of the checks: path, then method, then host and origin, then token. A GET
// with a foreign host therefore gets 405, and a foreign host or origin without a token gets 403,
// not 401.
TEST_F(HTTPHandlerTest, RoutesRequests) {
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // Carries neither host nor origin, so the rows that use it also show that a request without
    // those headers is accepted.
    const Headers good = {{"authorization", "Bearer s3cret"}};
    const HTTPResponse unauthorized{401, {{"WWW-Authenticate", "Bearer"}}, "missing or wrong token"};
    const HTTPResponse forbidden = HTTPResponse::text(403, "origin not allowed");
    const HTTPResponse notFound = HTTPResponse::text(404, "not found");
    struct Case {
        HTTPRequest request;
        HTTPResponse expected;
    };
    // Health answers any method and ignores the origin. The token must match in full after
    // "Bearer" and exactly one space, with the scheme's letter case kept. JSON-RPC errors travel
    // inside a 200, as the empty body shows, while a notification gets an empty 202.
    for (const auto& [request, expected] : std::vector<Case>{
             {{"GET", "/health", {}, ""}, HTTPResponse::text(200, "ok")},
             {{"DELETE", "/health", {{"origin", "http://evil.com"}}, ""}, HTTPResponse::text(200, "ok")},
             {{"GET", "/mcp", {}, ""}, HTTPResponse{405, {{"Allow", "POST"}}, {}}},
             {{"post", "/mcp", good, ping}, HTTPResponse{405, {{"Allow", "POST"}}, {}}},
             {{"POST", "/mcp/", good, ping}, notFound},
             {{"POST", "/MCP", good, ping}, notFound},
             {{"GET", "/", {}, ""}, notFound},
             {{"POST", "/mcp", {}, ping}, unauthorized},
             {{"POST", "/mcp", {{"authorization", "bearer s3cret"}}, ping}, unauthorized},
             {{"POST", "/mcp", {{"authorization", "Bearer"}}, ping}, unauthorized},
             {{"POST", "/mcp", {{"authorization", "Bearer s3cre"}}, ping}, unauthorized},
             {{"POST", "/mcp", {{"authorization", "Bearer s3cretx"}}, ping}, unauthorized},
             {{"POST", "/mcp", {{"authorization", "Bearer  s3cret"}}, ping}, unauthorized},
             {{"POST", "/mcp", {{"authorization", "Basic s3cret"}}, ping}, unauthorized},
             {{"POST", "/mcp", {{"authorization", "Bearer s3cret"}, {"origin", "null"}}, ping}, forbidden},
             {{"POST", "/mcp", {{"origin", "http://evil.com"}}, ping}, forbidden},
             {{"POST", "/mcp", {{"authorization", "Bearer s3cret"}, {"host", "rebound.example:8787"}}, ping},
              HTTPResponse::text(403, "host not allowed")},
             {{"POST", "/mcp", {{"host", "evil.com"}}, ping}, HTTPResponse::text(403, "host not allowed")},
             {{"GET", "/mcp", {{"host", "evil.com"}}, ping}, HTTPResponse{405, {{"Allow", "POST"}}, {}}},
             {{"POST", "/mcp", {{"authorization", "Bearer s3cret"}, {"host", "127.0.0.1:8787"}}, ping},
              HTTPResponse{200, {{"Content-Type", "application/json"}}, R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
             {{"POST", "/mcp", {{"authorization", "Bearer s3cret"}, {"origin", "http://localhost:5173"}}, ping},
              HTTPResponse{200, {{"Content-Type", "application/json"}}, R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
             {{"POST", "/mcp", good, ping},
              HTTPResponse{200, {{"Content-Type", "application/json"}}, R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
             {{"POST", "/mcp", good, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"},
              HTTPResponse{202, {}, {}}},
             {{"POST", "/mcp", good, ""},
              HTTPResponse{200,
                           {{"Content-Type", "application/json"}},
                           R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"}},
         }) {
        EXPECT_EQ(handler.respond(request), expected) << request.method << " " << request.path;
    }
}

TEST_F(HTTPHandlerTest, TokenHeaderIsFoundThroughParsing) {
    // Spaces around the value are trimmed by the parser; the later of two headers counts.
    auto request = HTTPRequest::parse(
        "POST /mcp HTTP/1.1\r\nAUTHORIZATION: Bearer wrong\r\nauthorization:   Bearer s3cret  \r\n"
        "Content-Length: 40\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}");
    // The declared 40 is the exact size of the ping body. Were it 41, parse would wait for another
    // byte and return nothing, and this check would stop the test before the dereference below.
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(handler.respond(*request).status, 200);
}

TEST(HTTPHandlerEmptyToken, RefusesEveryMcpRequest) {
    HTTPHandler handler{std::make_shared<MCPServer>(nullptr, nullptr), ""};
    auto request = HTTPRequest::parse("POST /mcp HTTP/1.1\r\nAuthorization: Bearer \r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(handler.respond(*request).status, 401);
}

}  // namespace
}  // namespace tavrin::mcp
