#pragma once
// The HTTP listener of the MCP endpoint: 127.0.0.1 only, one request per connection, each
// answered through the handler and then closed. Worker threads, started as needed up to a
// fixed number, each accept and serve one connection at a time, so several run at once.
#include "mcp/HTTPHandler.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    // The sockets of one start() and the workers that accept on them.
    struct Listener {
        int socket = -1;
        int wakeup = -1;  // eventfd, readable once stop() has been called
        bool stopped = false;
        std::size_t workers = 0;  // all workers of this listener
        std::size_t idle = 0;     // workers waiting for a connection
        std::size_t polling = 0;  // workers inside poll() or accept() on `socket`
    };

    HTTPHandler handler_;
    Options options_;

    std::mutex lock_;  // guards every Listener, `listener_` and `threads_`
    std::condition_variable pollersLeft_;
    std::shared_ptr<Listener> listener_;
    std::vector<std::thread> threads_;  // every worker ever started; joined by the destructor

    void spawnWorker(const std::shared_ptr<Listener>& listener);  // with lock_ held
    void work(std::shared_ptr<Listener> listener);
    void serve(int connection) const;
};

}  // namespace tavrin::mcp
