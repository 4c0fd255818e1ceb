/*
 * Converts notebooks and their pages to JSON and back; nlohmann::json finds the to_json and
 * from_json pairs by argument type, so a notebook's page list goes through the page pair. Optional
 * members are written only when set, and a missing or null one reads back as absent.
 */
#include "core/library/Notebook.h"

namespace tavrin {
using nlohmann::json;

namespace {

std::optional<Date> optionalDate(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    auto date = IsoDate::parse(it->get<std::string>());
    // Thrown as a json exception, so callers can catch a bad date the same way as the type error
    // that get() raises for a non-string value.
    if (!date) throw json::other_error::create(501, std::string("\"") + key + "\" is no ISO 8601 date", &*it);
    return date;
}

}  // namespace

std::string Notebook::path() const {
    // The root already ends in a slash: joining it like other folders would give "//Ideas".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void to_json(json& out, const NotebookPage& page) {
    out = json{{"id", page.id}, {"number", page.number}};
    if (page.file) out["file"] = page.file->string();
    if (page.modified) out["modified"] = IsoDate::format(*page.modified);
}

void from_json(const json& in, NotebookPage& page) {
    page.id = in.at("id").get<std::string>();
    page.number = in.at("number").get<int64_t>();
    auto file = in.find("file");
    page.file = file == in.end() || file->is_null() ? std::nullopt
                                                    : std::optional<std::filesystem::path>(file->get<std::string>());
    page.modified = optionalDate(in, "modified");
}

void to_json(json& out, const Notebook& notebook) {
    out = json{{"id", notebook.id},
               {"name", notebook.name},
               {"folder", notebook.folder},
               {"kind", notebook.kind},
               {"pages", notebook.pages}};
    if (notebook.modified) out["modified"] = IsoDate::format(*notebook.modified);
}

void from_json(const json& in, Notebook& notebook) {
    // at() makes these members required; a missing key throws out_of_range.
    notebook.id = in.at("id").get<std::string>();
    notebook.name = in.at("name").get<std::string>();
    notebook.folder = in.at("folder").get<std::string>();
    notebook.kind = in.at("kind").get<std::string>();
    notebook.modified = optionalDate(in, "modified");
    notebook.pages = in.at("pages").get<std::vector<NotebookPage>>();
}

}  // namespace tavrin
