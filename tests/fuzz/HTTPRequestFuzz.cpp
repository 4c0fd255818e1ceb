// Feeds arbitrary bytes to the listener's request reader, whole and in pieces whose sizes the
// input itself picks, as a slow peer would send them: the pieces must give what the whole
// gives, and the limit must hold.
#include "mcp/HTTPRequestReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using tavrin::mcp::HTTPRequestReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    HTTPRequestReader whole;
    const bool wholeComplete = whole.append(bytes) == HTTPRequestReader::State::complete;

    const size_t limit = size / 2;
    HTTPRequestReader pieces, limited(limit);
    auto state = HTTPRequestReader::State::reading, limitedState = state;
    for (size_t at = 0, i = 0; at < size; ++i) {
        size_t length = 1 + static_cast<uint8_t>(bytes[i % size]) % 97;
        std::string_view piece = bytes.substr(at, length);
        state = pieces.append(piece);
        limitedState = limited.append(piece);
        at += piece.size();
        if (state != HTTPRequestReader::State::reading) break;
    }
    if ((state == HTTPRequestReader::State::complete) != wholeComplete) std::abort();
    if (wholeComplete && !(pieces.take() == whole.take())) std::abort();
    if (limitedState == HTTPRequestReader::State::tooLarge && limited.received() <= limit) std::abort();
    return 0;
}
