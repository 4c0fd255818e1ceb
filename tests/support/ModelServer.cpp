/*
 * Runs a small HTTP server on its own thread, which takes one connection at a time, records the
 * parsed request and answers with what the script returns. The constructor is already listening
 * before the thread starts, so clients can connect as soon as it returns. The destructor signals
 * an eventfd that each poll watches beside its socket, joins the thread and only then closes the
 * descriptors. The recorded requests are shared between threads under lock_.
 */
#include "ModelServer.h"

#include "mcp/HTTPHandler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tavrin::test {
namespace {

int listenOnLoopback(uint16_t& port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reports which one, and the
    // caller gets it in host byte order.
    address.sin_port = 0;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return socket;
}

void sendAll(int connection, std::string_view bytes) {
    // send may accept only part of the bytes, so the rest is offered again. A client that has gone
    // ends the loop quietly, since MSG_NOSIGNAL keeps SIGPIPE from ending the process.
    while (!bytes.empty()) {
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

}  // namespace

// The port was bound a moment ago and released, so nothing listens on it unless another socket
// takes it in between.
uint16_t closedPort() {
    uint16_t port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

ModelServer::ModelServer(Script script) : script_(std::move(script)) {
    listener_ = listenOnLoopback(port_);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

ModelServer::~ModelServer() {
    // An eventfd takes eight-byte values. Nobody reads the counter back, so it stays readable and
    // wakes every later poll too.
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(listener_);
    ::close(stop_);
}

std::vector<RecordedRequest> ModelServer::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void ModelServer::serve() {
    for (;;) {
        pollfd ready[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) continue;
        // Checked before accepting, so a connection still waiting at shutdown is not served.
        if (ready[1].revents) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

void ModelServer::answer(int connection) {
    std::string received;
    std::optional<mcp::HTTPRequest> request;
    char buffer[65536];
    // Parsing starts over from the first byte after each chunk, until the collected bytes give a
    // request.
    while (!(request = mcp::HTTPRequest::parse(received))) {
        pollfd ready[2] = {{connection, POLLIN, 0}, {stop_, POLLIN, 0}};
        // Ten seconds of silence, or the stop signal, drops the connection with nothing recorded.
        if (::poll(ready, 2, 10000) <= 0 || ready[1].revents) return;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        received.append(buffer, static_cast<size_t>(got));
    }
    RecordedRequest recorded{request->method, request->path, request->headers, request->body};
    {
        std::lock_guard guard(lock_);
        requests_.push_back(recorded);
    }
    // The request is recorded first and the lock released, so the script, which runs on the server
    // thread, may call requests() and find this request there.
    const auto scripted = script_(recorded);
    if (scripted.never) {
        // Holds the line until the client gives up or the server stops.
        pollfd ready[2] = {{connection, POLLIN, 0}, {stop_, POLLIN, 0}};
        ::poll(ready, 2, 60000);
        // No byte is sent; serve() closes the connection and can only then accept the next client.
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(scripted.status) +
                       " Scripted\r\nContent-Type: " + scripted.contentType +
                       "\r\nContent-Length: " + std::to_string(scripted.body.size()) + "\r\nConnection: close\r\n\r\n";
    sendAll(connection, head);
    sendAll(connection, scripted.body);
}

}  // namespace tavrin::test
