#pragma once
// The tool catalogue: the MCP tools through which clients list, search, read, view and check
// the user's notebooks, sync the library, correct pages and keep the personal vocabulary,
// built over one note service.
#include "mcp/MCPServer.h"
#include "mcp/Tool.h"

#include <memory>
#include <vector>

namespace tavrin {
class NoteService;
}

namespace tavrin::mcp::Tools {

// Every tool of the catalogue, in catalogue order (the order of "tools/list"). `client` gives
// the name of the MCP client that initialized last (recorded with its corrections). Cannot fail.
std::vector<Tool> all(std::shared_ptr<NoteService> service, ClientName client);

// The table builder that an MCPServer over `service` takes.
MCPServer::ToolTable table(std::shared_ptr<NoteService> service);

}  // namespace tavrin::mcp::Tools
