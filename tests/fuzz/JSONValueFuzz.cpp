// Feeds arbitrary bytes to the JSON reader and writer that every module shares, through the MCP
// value: what it reads must be written back as text that reads as the same value, and writing
// must be stable from then on.
#include "mcp/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = tavrin::mcp::JSONValue::tryParse(bytes);
    if (!value) return 0;
    const std::string written = value->encoded();
    auto again = tavrin::mcp::JSONValue::tryParse(written);
    if (!again || again->encoded() != written) std::abort();
    return 0;
}
