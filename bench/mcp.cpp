// Message throughput of the MCP server: single messages through handle(), and streams of
// lines through the standard-I/O loop over pipes, as a client would send them.
#include "core/util/Descriptor.h"
#include "mcp/HTTPServer.h"
#include "mcp/StdioTransport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace {
using namespace tavrin::mcp;

// Fourteen tools with schemas and descriptions of the catalogue's size.
std::vector<Tool> catalogueSizedTools(ClientName) {
    std::vector<Tool> tools;
    for (int i = 0; i < 14; ++i) {
        // Only the properties are built in full. The schema that holds them names notebook alone
        // as required, so page and limit stay optional.
        auto properties = JSONValue::object({
            {"notebook", Tool::notebookArgument()},
            {"page", JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"description", "Page number, from 1."}})},
            {"limit", JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 100}})},
        });
        // The long description makes a tools/list reply heavy, and its inner quotes have to be
        // escaped in JSON. The flag before the lambda alternates, true for even i.
        tools.push_back(
            {"tool_" + std::to_string(i), "Tool number " + std::to_string(i),
             std::string(220, 'd') + " and some \"quoted\" text / with slashes.",
             JSONValue::object(
                 {{"type", "object"}, {"properties", properties}, {"required", JSONValue::array({"notebook"})}}),
             i % 2 == 0, [](const JSONValue&) { return Tool::text("ok"); }});
    }
    return tools;
}

// Built on the first call and kept until the process ends, so the benchmarks in this program share
// one instance and one set of tools.
const MCPServer& server() {
    static const MCPServer instance(catalogueSizedTools, nullptr);
    return instance;
}

const MCPServer& tavrinServerless() {
    return server();
}

// Neither request ends in a line feed: streamLines adds it, and BM_HttpPing sends the bare text as
// its body.
const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string toolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";

void BM_HandlePing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(server().handle(ping));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandlePing);

void BM_HandleToolsList(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(server().handle(toolsList));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleToolsList);

// `count` copies of one request line through StdioTransport::serve, fed and drained by
// two threads over pipes.
void streamLines(benchmark::State& state, const std::string& line) {
    const int count = static_cast<int>(state.range(0));
    std::string input;
    // The whole input is joined before the timed loop. A ping is 40 bytes and its line feed one
    // more, so 20000 of them make 820000 bytes.
    for (int i = 0; i < count; ++i) input += line + "\n";
    for (auto _ : state) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) state.SkipWithError("pipe");
        // The input can be far larger than a pipe holds, so writing it on this thread before serve
        // runs would block for good. Closing in[1] afterwards is what gives serve its end of
        // input.
        std::thread writer([&] {
            tavrin::Descriptor::writeAll(in[1], input);
            ::close(in[1]);
        });
        // Replies must be drained while serve runs, or a full output pipe would stop it. The loop
        // ends when read returns 0, once out[1] is closed.
        std::thread reader([&] {
            char buffer[65536];
            while (::read(out[0], buffer, sizeof buffer) > 0) {
            }
        });
        // Runs on the timed thread. The close of out[1] after it must come before reader.join(),
        // or the reader would wait for more bytes and the join would hang.
        StdioTransport::serve(server(), in[0], out[1]);
        ::close(out[1]);
        // Both threads use the descriptor arrays of this round by reference, so they are joined
        // before the arrays go out of scope.
        writer.join();
        reader.join();
        ::close(in[0]);
        ::close(out[0]);
    }
    // Counts lines, not streams, so the rate reads as messages per second.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_StdioPing(benchmark::State& state) {
    streamLines(state, ping);
}
// Wall time is used because the writer and reader threads share the work.
BENCHMARK(BM_StdioPing)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdioToolsList(benchmark::State& state) {
    streamLines(state, toolsList);
}
BENCHMARK(BM_StdioToolsList)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One ping per connection against the listener on a free loopback port, from several
// client threads at once (as `ab -c 8` would send them).
std::uint16_t httpPort() {
    // The empty deleter is needed because the MCP server is a static object that the shared
    // pointer must not delete.
    static HTTPServer server{
        HTTPHandler(std::shared_ptr<const MCPServer>(&tavrinServerless(), [](const MCPServer*) {}), "token")};
    // Port 0 lets the system pick a free port, and start returns the one it got. As a static it is
    // set once, however many client threads ask.
    static std::uint16_t port = server.start(0);
    return port;
}

void BM_HttpPing(benchmark::State& state) {
    const std::uint16_t port = httpPort();
    // Content-Length is taken from the body itself, and the bearer value has to equal the token
    // given to the handler in httpPort.
    const std::string request =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer token\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(ping.size()) + "\r\n\r\n" + ping;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char buffer[4096];
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A failed connect closes its own socket before leaving the loop, as the close further
        // down is then skipped.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("connect failed");
            ::close(fd);
            break;
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        size_t received = 0;
        // Reads until the peer closes or an error comes, so an iteration includes the time the
        // server takes to close the connection.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received += static_cast<size_t>(n);
        ::close(fd);
        if (received == 0) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}
// Eight threads run the function at once, each with its own request, socket and buffer.
BENCHMARK(BM_HttpPing)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
