/*
 * Converts a review item to and from JSON, with the notebook's summary nested as an object of its
 * own through that type's conversions.
 */
#include "core/notes/ReviewItem.h"

#include "core/util/RecordJson.h"

#include <nlohmann/json.hpp>

namespace tavrin {
using namespace RecordJson;

void to_json(nlohmann::json& json, const ReviewItem& item) {
    json = nlohmann::json::object();
    json["notebook"] = item.notebook;
    json["page"] = item.page;
    json["reason"] = item.reason;
    json["text"] = item.text;
    json["recognized"] = item.recognized;
    putText(json, "model", item.model);
    putDate(json, "modified", item.modified);
}

// The nested summary is decoded first, so an error in it leaves the item's other fields untouched.
// Only "model" and "modified" may be missing.
void from_json(const nlohmann::json& json, ReviewItem& item) {
    requireObject(json, "ReviewItem");
    item.notebook = required(json, "notebook").get<NotebookSummary>();
    item.page = requiredInteger(json, "page");
    item.reason = requiredText(json, "reason");
    item.text = requiredText(json, "text");
    item.recognized = requiredText(json, "recognized");
    item.model = optionalText(json, "model");
    item.modified = optionalDate(json, "modified");
}

}  // namespace tavrin
