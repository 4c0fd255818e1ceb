/*
 * Builds the flat summary of a notebook and converts it to and from JSON. A summary copies the
 * notebook's fields and keeps just the number of its pages, so it does not depend on the notebook
 * afterwards. Both JSON directions use the same member names and must be changed together.
 */
#include "core/notes/NotebookSummary.h"

#include "core/library/Notebook.h"
#include "core/util/RecordJson.h"

#include <nlohmann/json.hpp>

namespace tavrin {
using namespace RecordJson;

// The parameters share the members' names: inside the parentheses the parameter is meant, outside
// the member.
NotebookSummary::NotebookSummary(std::string id, std::string name, std::string path, std::string folder,
                                 std::string kind, std::optional<Date> modified, int64_t pages)
    : id(std::move(id)),
      name(std::move(name)),
      path(std::move(path)),
      folder(std::move(folder)),
      kind(std::move(kind)),
      modified(modified),
      pages(pages) {}

NotebookSummary::NotebookSummary(const Notebook& notebook)
    : id(notebook.id),
      name(notebook.name),
      path(notebook.path()),
      folder(notebook.folder),
      kind(notebook.kind),
      modified(notebook.modified),
      pages(static_cast<int64_t>(notebook.pages.size())) {}

void to_json(nlohmann::json& json, const NotebookSummary& summary) {
    json = nlohmann::json::object();
    json["id"] = summary.id;
    json["name"] = summary.name;
    json["path"] = summary.path;
    json["folder"] = summary.folder;
    json["kind"] = summary.kind;
    putDate(json, "modified", summary.modified);
    json["pages"] = summary.pages;
}

// Fields are assigned one after another, so a decoding error midway leaves the earlier ones
// already overwritten. Only "modified" may be missing.
void from_json(const nlohmann::json& json, NotebookSummary& summary) {
    requireObject(json, "NotebookSummary");
    summary.id = requiredText(json, "id");
    summary.name = requiredText(json, "name");
    summary.path = requiredText(json, "path");
    summary.folder = requiredText(json, "folder");
    summary.kind = requiredText(json, "kind");
    summary.modified = optionalDate(json, "modified");
    summary.pages = requiredInteger(json, "pages");
}

}  // namespace tavrin
