#pragma once
// A notebook without its pages, as listed to clients and nested in search hits and review
// items.
#include "core/util/Date.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavrin {

struct Notebook;

struct NotebookSummary {
    std::string id;
    std::string name;
    std::string path;    // the full path by which users name the notebook
    std::string folder;  // "/" at the top
    std::string kind;
    std::optional<Date> modified;
    int64_t pages = 0;

    NotebookSummary() = default;
    NotebookSummary(std::string id, std::string name, std::string path, std::string folder, std::string kind,
                    std::optional<Date> modified, int64_t pages);
    // The summary of a notebook: its fields, its full path and its number of pages.
    explicit NotebookSummary(const Notebook& notebook);

    bool operator==(const NotebookSummary&) const = default;
};

void to_json(nlohmann::json& json, const NotebookSummary& summary);
void from_json(const nlohmann::json& json, NotebookSummary& summary);

}  // namespace tavrin
