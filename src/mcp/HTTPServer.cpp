#include "mcp/HTTPServer.h"

#include "mcp/HTTPRequestReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <system_error>
#include <thread>

namespace tavrin::mcp {
namespace {

using Clock = std::chrono::steady_clock;

// After the reply, what the peer still sends is read and dropped for this long (and up to
// this much), so that closing with unread bytes does not reset the connection before the
// peer has read the reply.
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr std::size_t lingerBytes = 16 * 1024 * 1024;
// When descriptors run out and no connection can be closed for room, accepting rests this long.
constexpr auto acceptPause = std::chrono::milliseconds(50);
constexpr int acceptBatch = 64;
constexpr auto handBackCheck =
    std::chrono::milliseconds(200);  // connections accepted per wake-up, so reading goes on meanwhile

[[noreturn]] void failWithErrno(const std::string& what) {
    throw std::system_error(errno, std::system_category(), what);
}

// Sends as much of `bytes` from `sent` on as the socket takes now; false on a send error.
bool sendSome(int fd, const std::string& bytes, std::size_t& sent) {
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

struct Connection {
    enum class Phase {
        reading,    // the reader receives the request
        answering,  // queued for or held by a worker
        writing,    // the reader sends the rest of the reply
        lingering,  // reply sent; dropping what the peer still sends until it closes
    };

    Connection(int fd, std::uint64_t serial) : fd(fd), serial(serial) {}
    ~Connection() {
        if (fd >= 0) ::close(fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd;
    const std::uint64_t serial;  // the order of acceptance: the oldest has the smallest
    Phase phase = Phase::reading;
    bool heard = false;       // the first byte has arrived
    bool watched = false;     // registered with epoll
    bool closed = false;      // ended; freed after the current batch of events
    bool sendFailed = false;  // set by the worker, like `sentWhole`
    bool sentWhole = false;   // the worker sent the whole reply and ended our side
    bool waitingForRoom = false;
    std::optional<Clock::time_point> deadline;
    HTTPRequestReader reader{HTTPServer::maxRequestBytes};
    HTTPRequest request;
    std::string reply;
    std::size_t sent = 0;
    std::size_t drained = 0;
};

}  // namespace

class HTTPServer::Listener {
public:
    Listener(std::shared_ptr<const HTTPHandler> handler, Options options, int socket);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Closes the listening socket (through the reader thread) and returns once it is closed;
    // accepted connections run to their end.
    void stop();
    // Whether every connection has ended; then join() returns at once.
    bool ended();
    void join();

private:
    const std::shared_ptr<const HTTPHandler> handler_;
    const Options options_;
    int socket_;
    int epoll_ = -1;
    int wakeup_ = -1;  // eventfd, readable once stop() has been called

    std::mutex lock_;  // guards the members up to `threads_`
    std::condition_variable jobsOrEnd_;
    std::condition_variable socketClosed_;
    std::deque<Connection*> jobs_;
    std::vector<Connection*> answered_;
    std::size_t idleWorkers_ = 0;  // threads waiting for a job or for the reading
    bool readerWanted_ = false;    // the reading thread has left it to the next idle thread
    bool stopRequested_ = false;
    bool listening_ = true;
    bool finished_ = false;
    std::vector<std::thread> threads_;  // added by the reading thread only

    // Owned by the reader thread alone.
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;  // by age
    std::set<std::pair<Clock::time_point, Connection*>> deadlines_;
    std::vector<std::unique_ptr<Connection>> ended_;  // freed once the current events are handled
    std::size_t held_ = 0;                            // connections not with a worker
    std::size_t withWorkers_ = 0;
    std::uint64_t nextSerial_ = 0;
    std::optional<Clock::time_point> acceptResumes_;
    std::unique_ptr<char[]> chunk_ = std::make_unique<char[]>(readChunk);
    Connection* mine_ = nullptr;  // the request the reading thread answers itself

    Connection* read();  // a request to answer once the reading is handed on; null at the end
    void work(bool reading);
    void answer(Connection& connection, std::unique_lock<std::mutex>& guard);
    bool canHandOff() const;  // with lock_ held
    bool stopListening();     // with lock_ held; false once the last connection has ended
    int nextTimeout() const;
    void acceptSome();
    void admit(int fd);
    bool closeOldest();
    void pauseAccepting();
    void onEvent(Connection& connection);
    void receive(Connection& connection);
    void giveToWorker(Connection& connection);
    void takeAnswered();
    void continueWriting(Connection& connection);
    void linger(Connection& connection);
    void drain(Connection& connection);
    void watch(Connection& connection, std::uint32_t events);
    void setDeadline(Connection& connection, std::optional<Clock::time_point> deadline);
    void end(Connection& connection);
    void expire();
};

HTTPServer::Listener::Listener(std::shared_ptr<const HTTPHandler> handler, Options options, int socket)
    : handler_(std::move(handler)), options_(options), socket_(socket) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeup_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event listening{EPOLLIN, {.ptr = &socket_}}, waking{EPOLLIN, {.ptr = &wakeup_}};
    if (epoll_ < 0 || wakeup_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket_, &listening) != 0 ||
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeup_, &waking) != 0) {
        int error = errno;
        for (int fd : {socket_, epoll_, wakeup_})
            if (fd >= 0) ::close(fd);
        errno = error;
        failWithErrno("cannot set up the listener's event loop");
    }
    threads_.emplace_back([this] { work(true); });
}

HTTPServer::Listener::~Listener() {
    join();
    ::close(epoll_);
    ::close(wakeup_);
}

void HTTPServer::Listener::stop() {
    std::unique_lock guard(lock_);
    stopRequested_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeup_, &one, sizeof one);
    socketClosed_.wait(guard, [&] { return !listening_; });
}

bool HTTPServer::Listener::ended() {
    std::lock_guard guard(lock_);
    return finished_;
}

void HTTPServer::Listener::join() {
    {
        // Once every connection has ended no thread is added any more.
        std::unique_lock guard(lock_);
        socketClosed_.wait(guard, [&] { return finished_; });
    }
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
}

bool HTTPServer::Listener::stopListening() {
    if (stopRequested_ && listening_) {
        ::close(socket_);  // also takes it out of the epoll set
        socket_ = -1;
        listening_ = false;
        socketClosed_.notify_all();
    }
    if (listening_ || !connections_.empty()) return true;
    finished_ = true;
    jobsOrEnd_.notify_all();
    socketClosed_.notify_all();
    return false;
}

Connection* HTTPServer::Listener::read() {
    epoll_event events[64];
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (!stopListening()) return nullptr;
        }
        int n = ::epoll_wait(epoll_, events, 64, nextTimeout());
        // Before the events, so that every connection a worker has re-armed is known again.
        takeAnswered();
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &socket_) {
                acceptSome();
            } else if (tag == &wakeup_) {
                std::uint64_t count;
                [[maybe_unused]] auto got = ::read(wakeup_, &count, sizeof count);
            } else {
                onEvent(*static_cast<Connection*>(tag));
            }
        }
        expire();
        ended_.clear();
        if (Connection* request = std::exchange(mine_, nullptr)) {
            // The next idle thread goes on reading while this one answers, so the request
            // waits for no thread to wake.
            {
                std::lock_guard guard(lock_);
                readerWanted_ = true;
                if (idleWorkers_ <= jobs_.size()) threads_.emplace_back([this] { work(false); });
            }
            jobsOrEnd_.notify_one();
            return request;
        }
    }
}

int HTTPServer::Listener::nextTimeout() const {
    std::optional<Clock::time_point> next = acceptResumes_;
    // Workers hand connections back without waking this thread: look for them now and then,
    // so that their deadlines start soon enough.
    if (withWorkers_ > 0) next = std::min(next.value_or(Clock::time_point::max()), Clock::now() + handBackCheck);
    if (!deadlines_.empty() && (!next || deadlines_.begin()->first < *next)) next = deadlines_.begin()->first;
    if (!next) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

void HTTPServer::Listener::acceptSome() {
    for (int i = 0; i < acceptBatch; ++i) {
        int fd = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors: make room by closing the oldest idle connection, or rest.
            if (closeOldest()) continue;
            pauseAccepting();
        }
        return;
    }
}

void HTTPServer::Listener::admit(int fd) {
    if (held_ >= options_.maxConnections) closeOldest();
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(fd, nextSerial_++);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return;
    }
    Connection& added = *connection;
    connections_.emplace(added.serial, std::move(connection));
    ++held_;
    setDeadline(added, Clock::now() + options_.requestTimeout);
    // A client usually sends its request right after connecting: read it now, and register the
    // connection only when it has to wait (a worker registers a complete one itself).
    onEvent(added);
}

bool HTTPServer::Listener::closeOldest() {
    for (auto& [serial, connection] : connections_) {
        if (connection->phase == Connection::Phase::answering) continue;
        end(*connection);
        return true;
    }
    return false;
}

void HTTPServer::Listener::pauseAccepting() {
    epoll_event none{0, {.ptr = &socket_}};
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, socket_, &none);
    acceptResumes_ = Clock::now() + acceptPause;
}

void HTTPServer::Listener::onEvent(Connection& connection) {
    if (connection.closed) return;  // closed for room earlier in this batch
    switch (connection.phase) {
        case Connection::Phase::reading:
            receive(connection);
            break;
        case Connection::Phase::writing:
            continueWriting(connection);
            break;
        case Connection::Phase::lingering:
            drain(connection);
            break;
        case Connection::Phase::answering:
            return;
    }
    if (connection.closed || connection.phase == Connection::Phase::answering) return;
    watch(connection, connection.phase == Connection::Phase::writing ? EPOLLOUT : EPOLLIN);
}

void HTTPServer::Listener::receive(Connection& connection) {
    ssize_t n = ::recv(connection.fd, chunk_.get(), readChunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {  // the peer finished sending without a whole request, or an error
        end(connection);
        return;
    }
    if (!connection.heard) {
        connection.heard = true;
        setDeadline(connection, Clock::now() + options_.requestTimeout);
    }
    HTTPRequestReader::State state;
    try {
        state = connection.reader.append(std::string_view(chunk_.get(), static_cast<std::size_t>(n)));
    } catch (const std::bad_alloc&) {
        end(connection);
        return;
    }
    if (state == HTTPRequestReader::State::complete) {
        connection.request = connection.reader.take();
        giveToWorker(connection);
    } else if (state == HTTPRequestReader::State::tooLarge) {
        connection.reader = HTTPRequestReader();  // its bytes are no longer needed
        connection.reply = HTTPResponse::text(413, "too large").serialized();
        connection.phase = Connection::Phase::writing;
        continueWriting(connection);
    }
}

void HTTPServer::Listener::giveToWorker(Connection& connection) {
    // Its one-shot registration has fired, so no event comes for it until a worker re-arms it.
    setDeadline(connection, std::nullopt);
    connection.phase = Connection::Phase::answering;
    --held_;
    ++withWorkers_;
    {
        std::lock_guard guard(lock_);
        if (!mine_ && canHandOff()) {
            mine_ = &connection;
            return;
        }
        jobs_.push_back(&connection);
        if (jobs_.size() > idleWorkers_ && threads_.size() <= options_.workers)
            threads_.emplace_back([this] { work(false); });
    }
    // Woken after the lock is free, so that the worker does not wake only to wait for it.
    jobsOrEnd_.notify_one();
}

bool HTTPServer::Listener::canHandOff() const {
    // Some thread must go on reading: one idle beyond the queued jobs, or one more to start
    // (the reading thread is one beyond the workers).
    return idleWorkers_ > jobs_.size() || threads_.size() <= options_.workers;
}

void HTTPServer::Listener::work(bool reading) {
    std::unique_lock guard(lock_);
    for (;;) {
        Connection* job = nullptr;
        if (reading) {
            reading = false;
            guard.unlock();
            job = read();
            guard.lock();
            if (!job) return;
        } else {
            ++idleWorkers_;
            jobsOrEnd_.wait(guard, [&] { return readerWanted_ || !jobs_.empty() || finished_; });
            --idleWorkers_;
            if (readerWanted_) {
                readerWanted_ = false;
                reading = true;
                continue;
            }
            if (jobs_.empty()) return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        answer(*job, guard);
    }
}

// Answers with `guard` held on entry and on return, unlocked meanwhile.
void HTTPServer::Listener::answer(Connection& connection, std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    try {
        connection.reply = handler_->respond(connection.request).serialized();
        connection.request = HTTPRequest();
        // Most replies fit the socket's buffer: sent here, the reader only ends the connection.
        connection.sendFailed = !sendSome(connection.fd, connection.reply, connection.sent);
    } catch (const std::bad_alloc&) {
        connection.sendFailed = true;
    }

    const bool whole = !connection.sendFailed && connection.sent == connection.reply.size();
    if (whole) {
        ::shutdown(connection.fd, SHUT_WR);
        connection.reply = std::string();
        connection.sentWhole = true;
    }

    guard.lock();
    answered_.push_back(&connection);
    // Re-armed with the lock held: the reader takes it back (and may close it) only after
    // this, and finds it among the answered ones when its event comes. A failed send still
    // gets an event (the socket's error), so the reader ends it soon.
    epoll_event event{whole || connection.sendFailed ? EPOLLIN | EPOLLONESHOT : EPOLLOUT | EPOLLONESHOT,
                      {.ptr = &connection}};
    ::epoll_ctl(epoll_, connection.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.fd, &event);
    connection.watched = true;
}

void HTTPServer::Listener::takeAnswered() {
    std::vector<Connection*> answered;
    {
        std::lock_guard guard(lock_);
        answered.swap(answered_);
    }
    for (Connection* connection : answered) {
        ++held_;
        --withWorkers_;
        if (connection->sendFailed) {
            end(*connection);
        } else if (connection->sentWhole) {
            connection->phase = Connection::Phase::lingering;
            setDeadline(*connection, Clock::now() + lingerTime);
        } else {
            connection->phase = Connection::Phase::writing;
            connection->waitingForRoom = true;
            setDeadline(*connection, Clock::now() + options_.requestTimeout);
        }
    }
}

void HTTPServer::Listener::continueWriting(Connection& connection) {
    if (!sendSome(connection.fd, connection.reply, connection.sent)) {
        end(connection);
    } else if (connection.sent == connection.reply.size()) {
        linger(connection);
    } else if (!connection.waitingForRoom) {
        // The socket is full: wait for room, with the time that the rest of the reply may take.
        connection.waitingForRoom = true;
        setDeadline(connection, Clock::now() + options_.requestTimeout);
    }
}

void HTTPServer::Listener::linger(Connection& connection) {
    ::shutdown(connection.fd, SHUT_WR);
    connection.reply = std::string();
    connection.phase = Connection::Phase::lingering;
    setDeadline(connection, Clock::now() + lingerTime);
}

void HTTPServer::Listener::drain(Connection& connection) {
    ssize_t n = ::recv(connection.fd, chunk_.get(), readChunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n > 0 && (connection.drained += static_cast<std::size_t>(n)) < lingerBytes) return;
    end(connection);
}

void HTTPServer::Listener::watch(Connection& connection, std::uint32_t events) {
    epoll_event event{events | EPOLLONESHOT, {.ptr = &connection}};
    if (::epoll_ctl(epoll_, connection.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.fd, &event) != 0) {
        end(connection);
        return;
    }
    connection.watched = true;
}

void HTTPServer::Listener::setDeadline(Connection& connection, std::optional<Clock::time_point> deadline) {
    if (connection.deadline) deadlines_.erase({*connection.deadline, &connection});
    connection.deadline = deadline;
    if (deadline) deadlines_.insert({*deadline, &connection});
}

void HTTPServer::Listener::end(Connection& connection) {
    if (connection.closed) return;
    connection.closed = true;
    setDeadline(connection, std::nullopt);
    --held_;
    auto found = connections_.find(connection.serial);
    // Closing the descriptor takes it out of the epoll set, and frees it at once for a new
    // connection. Events are told apart by their record, which lives to the end of this batch of
    // events, so that its `closed` flag makes later events of the batch pass it by.
    ::close(connection.fd);
    connection.fd = -1;
    ended_.push_back(std::move(found->second));
    connections_.erase(found);
}

void HTTPServer::Listener::expire() {
    const auto now = Clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) end(*deadlines_.begin()->second);
    if (acceptResumes_ && *acceptResumes_ <= now) {
        acceptResumes_.reset();
        std::lock_guard guard(lock_);
        if (listening_) {
            epoll_event listening{EPOLLIN, {.ptr = &socket_}};
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, socket_, &listening);
        }
    }
}

HTTPServer::HTTPServer(HTTPHandler handler) : HTTPServer(std::move(handler), Options{}) {}

HTTPServer::HTTPServer(HTTPHandler handler, Options options)
    : handler_(std::make_shared<const HTTPHandler>(std::move(handler))), options_(options) {
    if (options_.workers == 0) options_.workers = 1;
    if (options_.maxConnections == 0) options_.maxConnections = 1;
}

HTTPServer::~HTTPServer() {
    stop();
    std::lock_guard guard(lock_);
    for (auto& listener : listeners_) listener->join();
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
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 1024) != 0) {
        int error = errno;
        ::close(socket);
        errno = error;
        failWithErrno("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    auto listener = std::make_shared<Listener>(handler_, options_, socket);
    std::lock_guard guard(lock_);
    // Listeners stopped earlier whose connections have all ended are done with.
    std::erase_if(listeners_, [](const std::shared_ptr<Listener>& old) { return old->ended(); });
    listener_ = listener;
    listeners_.push_back(std::move(listener));
    return ntohs(address.sin_port);
}

void HTTPServer::stop() {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard guard(lock_);
        listener = std::move(listener_);
    }
    if (listener) listener->stop();
}

}  // namespace tavrin::mcp
