#pragma once
// Every notebook of the library as a read-only Markdown resource of the MCP server.
#include "mcp/MCPServer.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin {
class NoteService;
}

namespace tavrin::mcp {

class NotebookResources : public MCPServer::Resources {
public:
    explicit NotebookResources(std::shared_ptr<NoteService> service);

    // Every notebook in library order; throws the library scan's error.
    std::vector<MCPServer::Resource> list() override;
    // Finds the notebook, reads all its pages (recognising changed ones) and gives its
    // Markdown; throws the note service's failures.
    std::string markdown(const std::string& address) override;

private:
    std::shared_ptr<NoteService> service_;
};

// The MCP server over a note service: the whole tool catalogue and the notebook resources.
std::unique_ptr<MCPServer> makeServer(std::shared_ptr<NoteService> service);

}  // namespace tavrin::mcp
