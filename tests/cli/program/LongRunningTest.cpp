// mcp, serve and watch as whole programs; every address is loopback.
#include "support/CliFixture.h"
#include "support/LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

namespace tavrin::test::cli {
namespace {
using namespace std::chrono_literals;

const std::string token(64, 'a');  // the fixture's configured bearer token

// A loopback socket that holds a port for the life of the object.
class HeldPort {
public:
    // No port is set in the zeroed address, so bind lets the system pick a free one, and listen
    // makes that port taken for a program that tries to listen on it.
    HeldPort() {
        // SOCK_CLOEXEC keeps the socket out of programs started with exec. Otherwise a child could
        // go on holding the port after the destructor has closed it here.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0)
            throw std::runtime_error("cannot hold a port");
        // getsockname overwrites the address with the bound one. Before this call sin_port is
        // still 0, so the port can be read only afterwards.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The empty line ends the request, which has no body. The result is the raw response, so callers
// look for the status line at its start and the body at its end.
std::string httpGet(int port, const std::string& path) {
    return exchangeHttp(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

class LongRunning : public CliFixture {
protected:
    // The port is 64 bits wide so that a test can store a number no socket accepts, such as 70000.
    // The settings written here hold just these three keys.
    void configurePort(int64_t port) {
        writeConfig(
            nlohmann::json{{"libraryPath", library().string()}, {"httpToken", token}, {"httpPort", port}}.dump());
    }
    // Runs the program until the marker text appears, with a limit of 20 seconds. A request that
    // needs the live server belongs in whileRunning, because the program is not left running for
    // the test afterwards.
    Started start(std::vector<std::string> arguments, const std::string& marker,
                  const std::function<void(const std::string&)>& whileRunning = {}) {
        return runUntil({std::move(arguments), environment(), "", dir().path()}, marker, 20s, whileRunning);
    }
};

TEST_F(LongRunning, McpAnswersOneMessagePerLine) {
    addNotebook("nb-ideas", "Ideas", {"Ideas for the garden"});
    // The empty line between the two messages must bring no answer of its own. The output is then
    // two JSON lines, for ids 1 and 2.
    const auto outcome = tavrin({"mcp", "--json"},
                                "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\n"
                                "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"resources/list\"}\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const auto newline = outcome.out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(outcome.out.substr(0, newline)),
              nlohmann::json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    // parse accepts a single JSON value and throws on further text, so this also shows that
    // nothing follows the second answer.
    const auto resources = nlohmann::json::parse(outcome.out.substr(newline + 1));
    EXPECT_EQ(resources["id"], 2);
    EXPECT_EQ(resources["result"]["resources"].size(), 1u);
}

TEST_F(LongRunning, ServePrintsTheBoundPortAndTokenAndServes) {
    // httpEnabled is off in the fixture's settings: serve serves all the same.
    int bound = 0;
    std::string health;
    // Port 0 asks for any free port, so the real number is known only from the printed address.
    // The token line is the marker because it comes after the address line.
    const auto started =
        start({"serve", "--port", "0"}, "Authorization: Bearer " + token + "\n", [&](const std::string& err) {
            std::smatch match;
            // If no address matches, bound stays 0 and the check for a port above 0 fails after
            // the run.
            if (std::regex_search(err, match, std::regex("127\\.0\\.0\\.1:(\\d+)/mcp"))) bound = std::stoi(match[1]);
            health = httpGet(bound, "/health");
        });
    ASSERT_TRUE(started.sawMarker) << started.err;
    EXPECT_GT(bound, 0);
    EXPECT_EQ(started.err,
              "MCP endpoint http://127.0.0.1:" + std::to_string(bound) + "/mcp\nAuthorization: Bearer " + token + "\n");
    EXPECT_EQ(health.rfind("HTTP/1.1 200", 0), 0u) << health;
    EXPECT_EQ(health.substr(health.size() - 2), "ok");
}

TEST_F(LongRunning, ServeOnATakenPortFails) {
    // The object must live to the end of the test, as the later runs need the same port to be
    // taken too.
    HeldPort held;
    const std::string prefix = "tavrin: cannot listen on port " + std::to_string(held.port()) + ": ";
    // A leading plus sign is still a number: the message has to name the held port without it.
    auto outcome = tavrin({"serve", "--port", "+" + std::to_string(held.port())});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind(prefix, 0), 0u) << outcome.err;

    // An unusable --port falls back to the configured port, which the message names.
    configurePort(held.port());
    // One value is no number, one lies above 65535 and one below 0. With the held port configured,
    // the fallback shows itself by failing on that port.
    for (const std::string bad : {"abc", "70000", "-1"}) {
        outcome = tavrin({"serve", "--port", bad});
        EXPECT_EQ(outcome.status, 1) << bad;
        EXPECT_EQ(outcome.err.rfind(prefix, 0), 0u) << bad << ": " << outcome.err;
    }
}

TEST_F(LongRunning, AConfiguredPortOutsideTheRangeIsRefused) {
    configurePort(70000);
    const auto outcome = tavrin({"serve"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tavrin: cannot listen on port 70000: not a port number (0 to 65535)\n");
}

TEST_F(LongRunning, WatchAnnouncesItselfAndKeepsRunning) {
    // This computer is not on the tablet's network, so nothing is synced.
    const auto started = start({"watch", "--json"}, "watching for the tablet on USB…\n");
    EXPECT_TRUE(started.sawMarker) << started.err;
    // Seeing the marker is not enough: a program that printed it and then ended would have exited
    // set.
    EXPECT_FALSE(started.exited);
    EXPECT_EQ(started.err, "watching for the tablet on USB…\n");
}

}  // namespace
}  // namespace tavrin::test::cli
