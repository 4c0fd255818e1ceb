#include "mcp/HTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

namespace tavrin::mcp {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void failWithErrno(const std::string& what) {
    throw std::system_error(errno, std::system_category(), what);
}

// Waits until `fd` is readable or `wakeup` fires; false on time-out or wake-up.
bool waitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        int n = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

bool sendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd entry{fd, POLLOUT, 0};
                if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return false;
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Ends our side, then reads and drops what the peer still sends for a short while, so that
// closing with unread bytes does not reset the connection before the peer has read the reply.
void lingeringClose(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[16384];
    auto deadline = Clock::now() + std::chrono::seconds(2);
    size_t drained = 0;
    while (drained < 16 * 1024 * 1024) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !waitReadable(fd, left)) break;
        ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        drained += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace

HTTPServer::HTTPServer(HTTPHandler handler) : HTTPServer(std::move(handler), Options{}) {}

HTTPServer::HTTPServer(HTTPHandler handler, Options options) : handler_(std::move(handler)), options_(options) {
    if (options_.maxConnections == 0) options_.maxConnections = 1;
}

HTTPServer::~HTTPServer() {
    stop();
    // Workers still serving finish their connection and end; a worker may start one more
    // worker on its way out, which sees the stop at once.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(lock_);
            threads.swap(threads_);
        }
        if (threads.empty()) break;
        for (auto& thread : threads) thread.join();
    }
}

std::uint16_t HTTPServer::start(std::uint16_t port) {
    stop();
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) failWithErrno("cannot create the listening socket");
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 128) != 0) {
        int error = errno;
        ::close(socket);
        errno = error;
        failWithErrno("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    int wakeup = ::eventfd(0, EFD_CLOEXEC);
    if (wakeup < 0) {
        int error = errno;
        ::close(socket);
        errno = error;
        failWithErrno("cannot create the listener's wake-up descriptor");
    }
    auto listener = std::make_shared<Listener>();
    listener->socket = socket;
    listener->wakeup = wakeup;
    std::lock_guard guard(lock_);
    listener_ = listener;
    spawnWorker(listener);
    return ntohs(address.sin_port);
}

void HTTPServer::stop() {
    std::unique_lock guard(lock_);
    auto listener = std::move(listener_);
    if (!listener) return;
    listener->stopped = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(listener->wakeup, &one, sizeof one);
    // The sockets are closed only once no worker can be using them.
    pollersLeft_.wait(guard, [&] { return listener->polling == 0; });
    ::close(listener->socket);
    ::close(listener->wakeup);
    listener->socket = listener->wakeup = -1;
}

void HTTPServer::spawnWorker(const std::shared_ptr<Listener>& listener) {
    ++listener->workers;
    ++listener->idle;
    threads_.emplace_back([this, listener] { work(listener); });
}

void HTTPServer::work(std::shared_ptr<Listener> listener) {
    std::unique_lock guard(lock_);
    for (;;) {
        if (listener->stopped) break;
        ++listener->polling;
        const int socket = listener->socket, wakeup = listener->wakeup;
        guard.unlock();

        pollfd entries[2] = {{socket, POLLIN, 0}, {wakeup, POLLIN, 0}};
        int connection = -1;
        if (::poll(entries, 2, -1) > 0 && !entries[1].revents) {
            connection = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0 && (errno == EMFILE || errno == ENFILE)) {
                // Out of descriptors: wait a little instead of spinning on the backlog.
                pollfd wait{wakeup, POLLIN, 0};
                ::poll(&wait, 1, 50);
            }
        }

        guard.lock();
        if (--listener->polling == 0 && listener->stopped) pollersLeft_.notify_all();
        if (connection < 0) continue;
        // Keep one worker waiting for the next connection while this one serves.
        if (--listener->idle == 0 && listener->workers < options_.maxConnections && !listener->stopped)
            spawnWorker(listener);
        guard.unlock();

        int yes = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // A peer that stops reading cannot hold a worker in a send for ever either.
        auto ms = options_.readTimeout.count();
        timeval sendTimeout{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        serve(connection);

        guard.lock();
        ++listener->idle;
    }
    --listener->workers;
    --listener->idle;
}

void HTTPServer::serve(int connection) const {
    std::string received;
    char buffer[readChunk];
    for (;;) {
        if (!waitReadable(connection, options_.readTimeout)) break;
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the peer finished sending without a whole request, or an error
        received.append(buffer, static_cast<size_t>(n));
        if (auto request = HTTPRequest::parse(received)) {
            sendAll(connection, handler_.respond(*request).serialized(), options_.readTimeout);
            lingeringClose(connection);
            return;
        }
        if (received.size() > maxRequestBytes) {
            sendAll(connection, HTTPResponse::text(413, "too large").serialized(), options_.readTimeout);
            lingeringClose(connection);
            return;
        }
    }
    ::close(connection);
}

}  // namespace tavrin::mcp
