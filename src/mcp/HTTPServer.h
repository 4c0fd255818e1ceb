#pragma once
// The HTTP listener of the MCP endpoint: 127.0.0.1 only, one request per connection, each
// answered through the handler and then closed. Connections are served on worker threads,
// several at once.
#include "mcp/HTTPHandler.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin::mcp {

class HTTPServer {
public:
    struct Options {
        // Connections served at once; further ones wait in the listen queue.
        std::size_t maxConnections = 64;
        // A connection that sends nothing for this long is closed without a reply, so idle
        // peers cannot hold every connection slot.
        std::chrono::milliseconds readTimeout{10000};
    };

    static constexpr std::size_t readChunk = 65536;
    static constexpr std::size_t maxRequestBytes = 4194304;

    explicit HTTPServer(HTTPHandler handler);
    HTTPServer(HTTPHandler handler, Options options);
    // Stops listening and waits for the connections already accepted to end.
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Listens on 127.0.0.1 at `port` (0: any free port) and returns the port bound. A
    // listener already running is stopped first. Throws std::system_error when the port
    // cannot be bound (for example when it is taken).
    std::uint16_t start(std::uint16_t port);

    // Stops listening; connections already accepted run to their end. No effect when idle.
    void stop();

private:
    HTTPHandler handler_;
    Options options_;

    std::mutex lock_;
    std::condition_variable changed_;
    int listener_ = -1;
    int wakeup_ = -1;  // eventfd that tells the acceptor to stop
    std::thread acceptor_;
    std::deque<int> waiting_;  // accepted connections not yet taken by a worker
    std::vector<std::thread> workers_;
    std::size_t idleWorkers_ = 0;
    std::size_t busy_ = 0;  // connections accepted and not yet closed
    bool shuttingDown_ = false;

    void acceptLoop(int listener, int wakeup);
    void workLoop();
    void serve(int connection) const;
};

}  // namespace tavrin::mcp
