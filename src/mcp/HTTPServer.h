#pragma once
// The HTTP listener of the MCP endpoint: 127.0.0.1 only, one request per connection, each
// answered through the handler and then closed. One thread at a time is the reader (epoll): it
// accepts every connection and reads its request as the bytes arrive, so slow or idle peers
// hold no thread. Only complete requests are answered, by the listener's threads (started as
// needed up to a fixed number of workers): the reader answers the request it completes itself
// while an idle thread takes over the reading, so no wake-up lies between a request and its
// answer, and it queues the request for the workers instead when no thread could go on
// reading. The reader also sends what a worker could not send at once and ends each connection.
#include "mcp/HTTPHandler.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrin::mcp {

class HTTPServer {
public:
    struct Options {
        // Requests answered at once (the reader is one thread more); further complete requests
        // wait for a worker.
        std::size_t workers = 64;
        // Connections being read or finished at once; past this the oldest is closed, so idle
        // peers cannot keep others from connecting.
        std::size_t maxConnections = 1024;
        // The time a peer has for its whole request, counted from its first byte (or from the
        // connection while it sends nothing), and for taking in the reply; then it is closed.
        std::chrono::milliseconds requestTimeout{10000};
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
    class Listener;  // the sockets and threads of one start()

    std::shared_ptr<const HTTPHandler> handler_;
    Options options_;

    std::mutex lock_;                                   // guards `listener_` and `listeners_`
    std::shared_ptr<Listener> listener_;                // the one listening, if any
    std::vector<std::shared_ptr<Listener>> listeners_;  // every one not yet ended; joined by the destructor
};

}  // namespace tavrin::mcp
