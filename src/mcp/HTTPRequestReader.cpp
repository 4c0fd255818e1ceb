/*
 * Turns the bytes of one connection into an HTTP request, a chunk at a time. Each append looks for
 * the blank line, parses the head once when it is found, then compares the bytes held after it
 * with Content-Length. A head without a method and a target leaves the reader waiting until the
 * limit is passed.
 */
#include "mcp/HTTPRequestReader.h"

#include "core/util/Unicode.h"

#include <charconv>
#include <vector>

namespace tavrin::mcp {
namespace {

constexpr std::string_view blankLine = "\r\n\r\n";

std::string lowercasedAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A decimal 64-bit integer with an optional sign and digits only; 0 for anything else, and
// for negative lengths, which no body can have.
std::int64_t contentLength(const std::map<std::string, std::string>& headers) {
    auto found = headers.find("content-length");
    if (found == headers.end()) return 0;
    std::string_view text = found->second;
    bool negative = false;
    // The sign is taken off here because from_chars accepts no "+". The digit check below then
    // stops "+-5" from being read as -5.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits ends here and counts as 0.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return negative ? 0 : value;
}

// Runs of spaces yield no empty pieces, so "GET  /mcp" still gives two.
std::vector<std::string_view> splitAtSpaces(std::string_view line) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) pieces.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Split once at the first "?", dropping empty pieces: the first piece left is the path.
std::string pathOf(std::string_view target) {
    // "/mcp?x=1" gives "/mcp", "?x=1" gives "x=1", and "?" alone gives "/".
    size_t question = target.find('?');
    std::string_view before = target.substr(0, question);
    std::string_view after = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    std::string_view path = !before.empty() ? before : after;
    return path.empty() ? "/" : std::string(path);
}

}  // namespace

HTTPRequestReader::State HTTPRequestReader::append(std::string_view bytes) {
    if (state_ != State::reading) return state_;
    received_ += bytes.size();
    // A head that can never become a request needs no more bytes kept: they are only counted.
    if (!headArrived_ || headUsable_) buffer_.append(bytes);
    if (!headArrived_) {
        std::string_view held = buffer_.view();
        size_t end = held.find(blankLine, searchFrom_);
        if (end == std::string_view::npos) {
            // Steps back three bytes, as the blank line may be split between appends: with 100
            // bytes held, the next search starts at 97.
            searchFrom_ = held.size() < blankLine.size() ? 0 : held.size() - (blankLine.size() - 1);
        } else {
            headArrived_ = true;
            bodyStart_ = end + blankLine.size();
            readHead(held.substr(0, end));
        }
    }
    // Tested before the limit, so a request completed by the append that passes the limit is still
    // accepted.
    if (headUsable_ && bodyComplete())
        state_ = State::complete;
    else if (received_ > limit_)
        state_ = State::tooLarge;
    return state_;
}

void HTTPRequestReader::readHead(std::string_view bytes) {
    // The lines and words below are views into this copy, so it must outlive them.
    std::string head = Unicode::sanitized(bytes);
    std::string_view rest = head;
    std::vector<std::string_view> lines;
    for (;;) {
        size_t end = rest.find("\r\n");
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 2);
    }
    auto words = splitAtSpaces(lines.front());
    // Leaves headUsable_ false, so the state can never become complete.
    if (words.size() < 2) return;

    request_.method = std::string(words[0]);
    request_.path = pathOf(words[1]);
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        request_.headers[lowercasedAscii(lines[i].substr(0, colon))] =
            Unicode::trimmedSpacesAndTabs(lines[i].substr(colon + 1));
    }
    length_ = static_cast<std::uint64_t>(contentLength(request_.headers));
    headUsable_ = true;
}

// Copies the body only once it is whole; surplus bytes are left out, and a length of 0 completes
// at once.
bool HTTPRequestReader::bodyComplete() {
    std::string_view body = buffer_.view().substr(bodyStart_);
    if (length_ > body.size()) return false;
    request_.body = std::string(body.substr(0, static_cast<size_t>(length_)));
    return true;
}

}  // namespace tavrin::mcp
