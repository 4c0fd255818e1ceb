#pragma once
// A notebook and some of its page texts as one Markdown document: the text MCP clients read
// as a notebook resource and from the read_notebook and recent_notes tools.
#include "core/library/Notebook.h"
#include "core/notes/PageText.h"

#include <string>
#include <vector>

namespace tavrin::mcp::Markdown {

// A title, a line of facts (path, id, the notebook's own page count, the modification date),
// then one section per given page, in the given order, with a note on how its text came
// about. Cannot fail.
std::string notebook(const Notebook& notebook, const std::vector<PageText>& pages);

}  // namespace tavrin::mcp::Markdown
