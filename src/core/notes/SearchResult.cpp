/*
 * Converts search answers to JSON and back, member by member under fixed names. A result hands
 * each hit to the hit's own converters, and those hand the notebook on to its own. Reading checks
 * the shape first and throws on a mismatch.
 */
#include "core/notes/SearchResult.h"

#include "core/util/RecordJson.h"

#include <nlohmann/json.hpp>

namespace tavrin {
using namespace RecordJson;

void to_json(nlohmann::json& json, const SearchHit& hit) {
    json = nlohmann::json::object();
    json["notebook"] = hit.notebook;
    json["page"] = hit.page;
    json["snippet"] = hit.snippet;
    json["matches"] = hit.matches;
}

void from_json(const nlohmann::json& json, SearchHit& hit) {
    requireObject(json, "SearchHit");
    hit.notebook = required(json, "notebook").get<NotebookSummary>();
    hit.page = requiredInteger(json, "page");
    hit.snippet = requiredText(json, "snippet");
    hit.matches = requiredInteger(json, "matches");
}

void to_json(nlohmann::json& json, const SearchResult& result) {
    json = nlohmann::json::object();
    // Set before the loop, so a result without hits is still written as an empty list; the reader
    // accepts nothing but a list.
    json["hits"] = nlohmann::json::array();
    for (const auto& hit : result.hits) json["hits"].push_back(hit);
    json["pendingPages"] = result.pendingPages;
}

void from_json(const nlohmann::json& json, SearchResult& result) {
    requireObject(json, "SearchResult");
    const auto& hits = required(json, "hits");
    if (!hits.is_array()) throw DecodeError("member \"hits\" is not a list");
    // Replaces what the target held, so that a reused result does not gather old hits.
    result.hits.clear();
    for (const auto& hit : hits) result.hits.push_back(hit.get<SearchHit>());
    result.pendingPages = requiredInteger(json, "pendingPages");
}

}  // namespace tavrin
