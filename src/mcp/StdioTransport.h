#pragma once
// MCP over standard input and output: one JSON-RPC message per line each way.
#include "mcp/MCPServer.h"

#include <cstddef>

namespace tavrin::mcp::StdioTransport {

// Serves standard input until it ends. Before the first line it keeps a private duplicate
// of descriptor 1 for the replies and points descriptor 1 at standard error, so nothing else
// in the process (libraries, child processes) can write into the protocol; SIGPIPE is
// ignored. Never throws.
void run(const MCPServer& server);

// The longest message line handed to the server, in bytes without the line end.
inline constexpr std::size_t maxLineBytes = 64 * 1024 * 1024;

// The loop itself over the given descriptors: reads lines from `input` until its end, skips
// blank ones, and writes each reply and a line feed to `output` in one complete write. A line
// longer than `maxLine` is answered with one parse error as soon as it passes the cap, and
// its bytes up to the next line feed are dropped unread. Returns early only when `output` can
// no longer be written.
void serve(const MCPServer& server, int input, int output, std::size_t maxLine = maxLineBytes);

}  // namespace tavrin::mcp::StdioTransport
