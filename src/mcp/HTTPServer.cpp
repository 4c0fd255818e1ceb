#include "mcp/HTTPServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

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

HTTPServer::HTTPServer(HTTPHandler handler, Options options)
    : handler_(std::move(handler)), options_(options) {
    if (options_.maxConnections == 0) options_.maxConnections = 1;
}

HTTPServer::~HTTPServer() {
    stop();
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(lock_);
        shuttingDown_ = true;
        workers.swap(workers_);
    }
    changed_.notify_all();
    for (auto& worker : workers) worker.join();
}

std::uint16_t HTTPServer::start(std::uint16_t port) {
    stop();
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) failWithErrno("cannot create the listening socket");
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0) {
        int error = errno;
        ::close(listener);
        errno = error;
        failWithErrno("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int wakeup = ::eventfd(0, EFD_CLOEXEC);
    if (wakeup < 0) {
        int error = errno;
        ::close(listener);
        errno = error;
        failWithErrno("cannot create the listener's wake-up descriptor");
    }
    std::lock_guard guard(lock_);
    listener_ = listener;
    wakeup_ = wakeup;
    acceptor_ = std::thread([this, listener, wakeup] { acceptLoop(listener, wakeup); });
    return ntohs(address.sin_port);
}

void HTTPServer::stop() {
    std::thread acceptor;
    int listener, wakeup;
    {
        std::lock_guard guard(lock_);
        if (listener_ < 0) return;
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeup_, &one, sizeof one);
        acceptor.swap(acceptor_);
        listener = listener_;
        wakeup = wakeup_;
        listener_ = wakeup_ = -1;
    }
    changed_.notify_all();
    acceptor.join();
    ::close(listener);
    ::close(wakeup);
}

void HTTPServer::acceptLoop(int listener, int wakeup) {
    for (;;) {
        {
            // Accept only while a connection slot is free; the others wait in the backlog.
            std::unique_lock guard(lock_);
            changed_.wait(guard, [&] { return busy_ < options_.maxConnections || listener_ != listener; });
            if (listener_ != listener) return;
        }
        pollfd entries[2] = {{listener, POLLIN, 0}, {wakeup, POLLIN, 0}};
        int n = ::poll(entries, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (entries[1].revents) return;
        if (!(entries[0].revents & POLLIN)) continue;
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EMFILE || errno == ENFILE) waitReadable(wakeup, std::chrono::milliseconds(50));
            continue;
        }
        int yes = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // A peer that stops reading cannot hold a worker in a send for ever either.
        auto ms = options_.readTimeout.count();
        timeval sendTimeout{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        std::lock_guard guard(lock_);
        ++busy_;
        waiting_.push_back(connection);
        if (idleWorkers_ < waiting_.size() && workers_.size() < options_.maxConnections)
            workers_.emplace_back([this] { workLoop(); });
        changed_.notify_all();
    }
}

void HTTPServer::workLoop() {
    std::unique_lock guard(lock_);
    for (;;) {
        ++idleWorkers_;
        changed_.wait(guard, [&] { return !waiting_.empty() || shuttingDown_; });
        --idleWorkers_;
        if (waiting_.empty()) return;
        int connection = waiting_.front();
        waiting_.pop_front();
        guard.unlock();
        serve(connection);
        guard.lock();
        --busy_;
        changed_.notify_all();
    }
}

void HTTPServer::serve(int connection) const {
    std::string received;
    for (;;) {
        if (!waitReadable(connection, options_.readTimeout)) break;
        size_t old = received.size();
        received.resize(old + readChunk);
        ssize_t n = ::recv(connection, received.data() + old, readChunk, 0);
        if (n < 0 && errno == EINTR) {
            received.resize(old);
            continue;
        }
        received.resize(old + static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0) {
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
            continue;
        }
        break;  // the peer finished sending without a whole request, or an error
    }
    ::close(connection);
}

}  // namespace tavrin::mcp
