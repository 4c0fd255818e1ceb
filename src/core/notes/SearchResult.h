#pragma once
// The answer to a search: ranked hits and the pages that could not be searched yet.
#include "core/notes/NotebookSummary.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tavrin {

struct SearchHit {
    NotebookSummary notebook;
    int64_t page = 0;  // 1-based
    std::string snippet;
    int64_t matches = 0;  // occurrences of all search terms on the page
    bool operator==(const SearchHit&) const = default;
};

struct SearchResult {
    std::vector<SearchHit> hits;  // ranked, at most the requested number
    int64_t pendingPages = 0;     // inked pages whose current ink has no text yet
    bool operator==(const SearchResult&) const = default;
};

void to_json(nlohmann::json& json, const SearchHit& hit);
void from_json(const nlohmann::json& json, SearchHit& hit);
void to_json(nlohmann::json& json, const SearchResult& result);
void from_json(const nlohmann::json& json, SearchResult& result);

}  // namespace tavrin
