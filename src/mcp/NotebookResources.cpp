/*
 * Offers the note service's notebooks to the MCP server. list() maps each notebook to a resource
 * record, while markdown() resolves an address, has the service read the pages and renders them
 * with Markdown::notebook. makeServer() gives the same service to the tool table and to these
 * resources, so both answer from one shared object.
 */
#include "mcp/NotebookResources.h"

#include "core/notes/NoteService.h"
#include "mcp/NotebookMarkdown.h"
#include "mcp/Tools.h"

namespace tavrin::mcp {

NotebookResources::NotebookResources(std::shared_ptr<NoteService> service) : service_(std::move(service)) {}

std::vector<MCPServer::Resource> NotebookResources::list() {
    std::vector<MCPServer::Resource> resources;
    for (const auto& notebook : service_->notebooks()) {
        resources.push_back({.id = notebook.id,
                             .path = notebook.path(),
                             .name = notebook.name,
                             .pageCount = static_cast<std::int64_t>(notebook.pages.size()),
                             .kind = notebook.kind});
    }
    return resources;
}

std::string NotebookResources::markdown(const std::string& address) {
    auto notebook = service_->notebook(address);
    auto pages = service_->read(notebook);
    return Markdown::notebook(notebook, pages);
}

std::unique_ptr<MCPServer> makeServer(std::shared_ptr<NoteService> service) {
    return std::make_unique<MCPServer>(Tools::table(service), std::make_shared<NotebookResources>(service));
}

}  // namespace tavrin::mcp
