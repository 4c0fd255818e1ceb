#pragma once
// Reads one HTTP request from a connection's bytes as they arrive, without sockets: the end
// of the head is searched for only in new bytes, the head is parsed once, when its blank line
// has arrived, and from then on the body is only counted until Content-Length bytes are there.
// After every append the result equals `HTTPRequest::parse` of all bytes so far.
#include "mcp/HTTPHandler.h"
#include "mcp/ReceiveBuffer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tavrin::mcp {

class HTTPRequestReader {
public:
    enum class State {
        reading,   // no complete request yet
        complete,  // `take()` gives the request
        tooLarge,  // more than the limit arrived without a complete request
    };

    explicit HTTPRequestReader(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}

    // Adds the next bytes and returns the state after them; once the state is no longer
    // `reading`, further bytes are ignored. Throws std::bad_alloc only.
    State append(std::string_view bytes);
    State state() const { return state_; }
    std::size_t received() const { return received_; }

    // The complete request (moved out, so once only).
    HTTPRequest take() { return std::move(request_); }

private:
    std::size_t limit_;
    State state_ = State::reading;
    ReceiveBuffer buffer_;
    std::size_t received_ = 0;
    std::size_t searchFrom_ = 0;  // the blank line cannot start before this
    std::size_t bodyStart_ = 0;   // once the head has arrived
    bool headArrived_ = false;
    bool headUsable_ = false;   // the head is a request line and headers
    std::uint64_t length_ = 0;  // Content-Length of a usable head
    HTTPRequest request_;

    void readHead(std::string_view head);
    bool bodyComplete();
};

}  // namespace tavrin::mcp
