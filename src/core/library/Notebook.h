#pragma once
// A notebook of the library and its pages, as the library walk finds them on disk.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/util/Date.h"

namespace tavrin {

// The document kind a store gives when it names none.
inline constexpr const char* defaultNotebookKind = "notebook";

struct NotebookPage {
    std::string id;                             // the page's id in its store
    int64_t number = 0;                         // 1-based position in the page order
    std::optional<std::filesystem::path> file;  // the ink file, when it existed at scan time
    std::optional<Date> modified;               // the page's own change date, else the notebook's
    bool operator==(const NotebookPage&) const = default;
};

struct Notebook {
    std::string id;            // the document's id in its store
    std::string name;          // the name the tablet shows
    std::string folder = "/";  // "/" or "/Outer/Inner"
    std::string kind = defaultNotebookKind;
    std::optional<Date> modified;
    std::vector<NotebookPage> pages;  // in page order

    // The full path by which users name the notebook: "/Ideas", "/Work/2024/Ideas".
    std::string path() const;

    bool operator==(const Notebook&) const = default;
};

// JSON with the field names as keys; absent "modified" and "file" are left out and read
// back as absent. Dates are ISO 8601 UTC text to the second; "file" is the path's text.
// Decoding throws nlohmann::json::exception on a value of the wrong kind.
void to_json(nlohmann::json& json, const NotebookPage& page);
void from_json(const nlohmann::json& json, NotebookPage& page);
void to_json(nlohmann::json& json, const Notebook& notebook);
void from_json(const nlohmann::json& json, Notebook& notebook);

}  // namespace tavrin
