/*
 * Runs the server on real loopback sockets and checks what a peer sees: replies, silence, or a
 * closed connection. A small blocking client connects in its constructor, sends bytes in whatever
 * pieces a test wants, and then reads until the server closes, which works because a connection
 * carries one reply. The fixture starts a server on a free port with a tool that can prove two
 * calls overlapped. The tests at the end start their own servers, since they need other limits on
 * connections, workers or time.
 */
#include "mcp/HTTPServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <condition_variable>
#include <thread>

namespace tavrin::mcp {
namespace {

using namespace std::chrono_literals;

// A plain TCP client on a loopback address; reads give up after ten seconds.
class Client {
public:
    // A failed connect is recorded, not reported, because some tests expect the port to refuse
    // them.
    explicit Client(std::uint16_t port, const char* host = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, host, &address.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    // The kernel completes a connect as soon as the connection is in the listen queue, so true
    // here does not mean that the server has accepted it.
    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        // send may take only part of the bytes, so the view is advanced until nothing is left.
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the whole test process.
            auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Closes the sending half only. The server sees the end of the input, while this side can
    // still read a reply.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }

    // Whether the server has sent anything (or closed) within `wait`.
    bool replied(std::chrono::milliseconds wait) {
        pollfd entry{fd_, POLLIN, 0};
        // End of stream also makes the socket readable, so false means the connection is both
        // silent and still open. A poll error counts as false too.
        return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
    }

    // Everything until the server closes the connection.
    std::string receiveAll() {
        std::string out;
        char buffer[65536];
        // recv gives 0 when the server closes and -1 on a timeout or reset. Either one ends the
        // loop, and the bytes read so far are returned.
        for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<size_t>(n));
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string post(std::string_view body, std::string_view token = "tok") {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(token) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

std::string bodyOf(const std::string& response) {
    auto end = response.find("\r\n\r\n");
    // A reply without a blank line, including no reply at all, gives an empty string, which then
    // fails a comparison with an expected body.
    return end == std::string::npos ? "" : response.substr(end + 4);
}

const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// The encoder sorts object keys, hence "id" before "jsonrpc" although the request has them the
// other way round.
const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";

// Two calls of "meet" return "together" only when each saw the other arrive.
struct Meeting {
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
};

// Both lambdas hold the shared pointer by value, so the Meeting lives as long as the server that
// may still call the tool.
std::shared_ptr<MCPServer> serverWithMeeting(std::shared_ptr<Meeting> meeting) {
    return std::make_shared<MCPServer>(
        [meeting](ClientName) {
            return std::vector<Tool>{{"meet", "", "", JSONValue::emptyObject(), true, [meeting](const JSONValue&) {
                                          std::unique_lock guard(meeting->lock);
                                          ++meeting->count;
                                          meeting->arrived.notify_all();
                                          // Waiting releases the lock, which lets the second call
                                          // in to raise the count to 2. If calls ran one after
                                          // another, the first would wait out its ten seconds and
                                          // say "alone", though the second would still find a
                                          // count of 2 and say "together"; a test must therefore
                                          // check both answers.
                                          bool both = meeting->arrived.wait_for(guard, 10s,
                                                                                [&] { return meeting->count >= 2; });
                                          return Tool::text(both ? "together" : "alone");
                                      }}};
        },
        nullptr);
}

class HTTPServerTest : public ::testing::Test {
protected:
    // The order of these members matters, since they are initialised as declared: the server needs
    // the meeting, and the port comes from starting the server.
    std::shared_ptr<Meeting> meeting = std::make_shared<Meeting>();
    HTTPServer server{HTTPHandler(serverWithMeeting(meeting), "tok")};
    // Port 0 lets the system pick a free one, and start returns the port actually bound, so tests
    // do not compete for a fixed number.
    std::uint16_t port = server.start(0);
};

TEST_F(HTTPServerTest, AnswersOnAPortChosenBySystem) {
    EXPECT_NE(port, 0);
    Client client(port);
    ASSERT_TRUE(client.send("GET /health HTTP/1.1\r\n\r\n"));
    auto response = client.receiveAll();
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(response.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(response), "ok");

    Client mcp(port);
    ASSERT_TRUE(mcp.send(post(ping)));
    EXPECT_EQ(bodyOf(mcp.receiveAll()), pong);
}

TEST_F(HTTPServerTest, ListensOnlyOn127001) {
    // On Linux the whole 127 block is loopback, so a server bound to every interface would accept
    // this connection.
    Client other(port, "127.0.0.2");
    EXPECT_FALSE(other.connected());
}

TEST_F(HTTPServerTest, ARequestInPiecesIsAnsweredOnceComplete) {
    Client client(port);
    std::string request = post(ping) + "extra bytes after the body";
    // Offset of the first body byte. The pieces are ten bytes, the rest of the head, five body
    // bytes, and then the remainder with the surplus, which must not disturb the reply.
    auto head = request.find("\r\n\r\n") + 4;
    ASSERT_TRUE(client.send(request.substr(0, 10)));
    ASSERT_TRUE(client.send(request.substr(10, head - 10)));
    EXPECT_FALSE(client.replied(200ms));
    ASSERT_TRUE(client.send(request.substr(head, 5)));
    EXPECT_FALSE(client.replied(200ms));
    ASSERT_TRUE(client.send(request.substr(head + 5)));
    auto response = client.receiveAll();
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
    EXPECT_EQ(bodyOf(response), pong);
}

TEST_F(HTTPServerTest, APeerThatStopsSendingEarlyGetsNoReply) {
    Client client(port);
    // Five of the hundred promised body bytes are sent, so the request can never complete once the
    // sending side is closed.
    ASSERT_TRUE(client.send("POST /mcp HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"id\""));
    client.finishSending();
    EXPECT_EQ(client.receiveAll(), "");
}

TEST_F(HTTPServerTest, MoreThanTheLimitWithoutARequestGets413) {
    Client client(port);
    std::string head = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer tok\r\nContent-Length: 99999999\r\n\r\n";
    ASSERT_TRUE(client.send(head));
    // Head and filler together come to exactly maxRequestBytes. The declared length is larger
    // still, so the request stays incomplete, and the silence below shows that the declared length
    // alone does not bring a refusal.
    ASSERT_TRUE(client.send(std::string(HTTPServer::maxRequestBytes - head.size(), 'x')));
    EXPECT_FALSE(client.replied(300ms));  // exactly the limit is still accepted
    ASSERT_TRUE(client.send("x"));
    auto response = client.receiveAll();
    EXPECT_TRUE(response.starts_with("HTTP/1.1 413 Payload Too Large\r\n")) << response.substr(0, 80);
    EXPECT_EQ(bodyOf(response), "too large");
}

TEST_F(HTTPServerTest, APeerStillSendingSeesThe413) {
    Client client(port);
    // Sending runs on its own thread so that this one can read meanwhile. Closing a socket with
    // unread input resets the connection and can destroy a reply in flight, so the server has to
    // keep the 413 readable while more bytes arrive. The send results are ignored because the
    // server may close first.
    std::thread sender([&] {
        client.send("POST /mcp HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n");
        client.send(std::string(HTTPServer::maxRequestBytes + 2 * 1024 * 1024, 'x'));
    });
    auto response = client.receiveAll();
    sender.join();
    EXPECT_TRUE(response.starts_with("HTTP/1.1 413 ")) << response.substr(0, 80);
}

TEST_F(HTTPServerTest, ServesTwoRequestsAtTheSameTime) {
    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"meet"}})";
    std::string first, second;
    // Each thread writes its own string, and both are read only after the joins, so no lock is
    // needed.
    std::thread a([&] {
        Client client(port);
        client.send(post(call));
        first = bodyOf(client.receiveAll());
    });
    std::thread b([&] {
        Client client(port);
        client.send(post(call));
        second = bodyOf(client.receiveAll());
    });
    a.join();
    b.join();
    const std::string together = R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"together","type":"text"}]}})";
    EXPECT_EQ(first, together);
    EXPECT_EQ(second, together);
}

TEST_F(HTTPServerTest, StopsAndStartsAgainOnTheSamePort) {
    {
        Client client(port);
        client.send(post(ping));
        EXPECT_EQ(bodyOf(client.receiveAll()), pong);
    }
    server.stop();
    server.stop();  // a second stop does nothing
    EXPECT_FALSE(Client(port).connected());
    // The server closed its earlier connection first, so that one may linger in TIME_WAIT on this
    // port; start must bind in spite of it.
    EXPECT_EQ(server.start(port), port);
    Client client(port);
    client.send(post(ping));
    EXPECT_EQ(bodyOf(client.receiveAll()), pong);
}

TEST_F(HTTPServerTest, AConnectionAcceptedBeforeStopRunsToItsEnd) {
    Client client(port);
    std::string request = post(ping);
    ASSERT_TRUE(client.send(request.substr(0, 20)));
    // Only once a worker has taken the connection does the rest of this test mean anything.
    Client probe(port);
    // Connections are accepted in order, so an answer to this later one shows that the first has
    // been accepted as well.
    probe.send("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(probe.receiveAll()), "ok");
    // stop has to return while the first connection is still half sent, because the same thread
    // sends the remaining bytes afterwards.
    server.stop();
    ASSERT_TRUE(client.send(request.substr(20)));
    EXPECT_EQ(bodyOf(client.receiveAll()), pong);
}

TEST_F(HTTPServerTest, ATakenPortFailsToStart) {
    HTTPServer second{HTTPHandler(std::make_shared<MCPServer>(nullptr, nullptr), "tok")};
    EXPECT_THROW(second.start(port), std::system_error);
}

TEST(HTTPServerLimits, IdlePeersAreClosedAndCannotHoldEverySlot) {
    HTTPServer::Options options;
    options.maxConnections = 2;
    // Far below the client's ten-second read limit, so the idle peers see the server close and do
    // not merely give up.
    options.requestTimeout = 300ms;
    HTTPServer server{HTTPHandler(std::make_shared<MCPServer>(nullptr, nullptr), "tok"), options};
    auto port = server.start(0);
    Client idle1(port), idle2(port);
    ASSERT_TRUE(idle1.connected() && idle2.connected());
    Client waiting(port);  // waits in the listen queue until a slot frees
    ASSERT_TRUE(waiting.send(post(ping)));
    EXPECT_EQ(bodyOf(waiting.receiveAll()), pong);
    // An idle peer is closed without a single byte, not with an error reply.
    EXPECT_EQ(idle1.receiveAll(), "");
    EXPECT_EQ(idle2.receiveAll(), "");
}

// Slow peers cost no worker: with two workers, a good client is answered while 200 peers
// are each in the middle of their head; then each head, completed byte by byte, is answered.
TEST(HTTPServerLimits, AGoodClientIsAnsweredWhileSlowPeersAreHeld) {
    HTTPServer::Options options;
    options.workers = 2;
    // The connection cap keeps its default, which must leave room for the 200 slow peers and the
    // good client together.
    HTTPServer server{HTTPHandler(std::make_shared<MCPServer>(nullptr, nullptr), "tok"), options};
    auto port = server.start(0);
    const std::string request = post(ping);
    // Held by pointer: a vector of Clients would copy them as it grows, and destroying the old
    // ones would close descriptors still in use.
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(slow.back()->connected());
        // The first pieces run from 1 to 40 bytes, five peers to each length, and all end inside
        // the head.
        ASSERT_TRUE(slow.back()->send(request.substr(0, 1 + i % 40)));
    }
    Client good(port);
    ASSERT_TRUE(good.send(request));
    EXPECT_EQ(bodyOf(good.receiveAll()), pong);

    // Sends one byte per peer in each round. Peer 3 already sent bytes 0 to 3, so it joins at
    // offset 4; the condition makes every byte go out exactly once.
    for (size_t at = 1; at < request.size(); ++at)
        for (size_t i = 0; i < slow.size(); ++i)
            if (at >= 1 + i % 40) {
                ASSERT_TRUE(slow[i]->send(request.substr(at, 1)));
            }
    for (auto& peer : slow) EXPECT_EQ(bodyOf(peer->receiveAll()), pong);
}

TEST(HTTPServerLimits, PastTheCapTheOldestConnectionsAreClosed) {
    HTTPServer::Options options;
    options.maxConnections = 3;
    HTTPServer server{HTTPHandler(std::make_shared<MCPServer>(nullptr, nullptr), "tok"), options};
    auto port = server.start(0);
    const std::string request = post(ping);
    // Must stay a prefix of what post builds, since the remainder is cut from that request by
    // length.
    const std::string start = "POST /mcp HTTP/1.1\r\n";
    // Connections are accepted in the order they were made, so that is their order of age.
    std::vector<std::unique_ptr<Client>> peers;
    for (int i = 0; i < 5; ++i) {
        peers.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(peers.back()->send(start));
    }
    // With room for three, connections 0 and 1 make way for 3 and 4, and they are closed without a
    // reply.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(peers[i]->receiveAll(), "") << i;
    for (int i = 2; i < 5; ++i) {
        // replied is also true for a closed connection, so false shows that this peer was kept.
        EXPECT_FALSE(peers[i]->replied(200ms)) << i;
        ASSERT_TRUE(peers[i]->send(request.substr(start.size())));
    }
    for (int i = 2; i < 5; ++i) EXPECT_EQ(bodyOf(peers[i]->receiveAll()), pong) << i;
}

}  // namespace
}  // namespace tavrin::mcp
