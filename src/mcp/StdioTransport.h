#pragma once
// MCP over standard input and output: one JSON-RPC message per line each way.
#include "mcp/MCPServer.h"

namespace tavrin::mcp::StdioTransport {

// Serves standard input until it ends. Before the first line it keeps a private duplicate
// of descriptor 1 for the replies and points descriptor 1 at standard error, so nothing else
// in the process (libraries, child processes) can write into the protocol; SIGPIPE is
// ignored. Never throws.
void run(const MCPServer& server);

// The loop itself over the given descriptors: reads lines from `input` until its end, skips
// blank ones, and writes each reply and a line feed to `output` in one complete write.
// Returns early only when `output` can no longer be written.
void serve(const MCPServer& server, int input, int output);

}  // namespace tavrin::mcp::StdioTransport
