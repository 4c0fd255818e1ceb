/*
 * Converts a page and its nested correction to and from JSON. The page functions reach the
 * correction's functions through the JSON library's conversion lookup, so each level checks its
 * own members. Optional values are left out when absent, and reading turns a missing member back
 * into an empty optional.
 */
#include "core/notes/PageText.h"

#include "core/util/RecordJson.h"

#include <nlohmann/json.hpp>

namespace tavrin {
using namespace RecordJson;

void to_json(nlohmann::json& json, const PageText::CorrectionInfo& info) {
    json = nlohmann::json::object();
    json["by"] = info.by;
    putText(json, "model", info.model);
    json["confirmed"] = info.confirmed;
}

void from_json(const nlohmann::json& json, PageText::CorrectionInfo& info) {
    requireObject(json, "CorrectionInfo");
    info.by = requiredText(json, "by");
    info.model = optionalText(json, "model");
    info.confirmed = requiredFlag(json, "confirmed");
}

// Starting from a fresh object discards whatever the caller's value held before.
void to_json(nlohmann::json& json, const PageText& page) {
    json = nlohmann::json::object();
    json["number"] = page.number;
    json["id"] = page.id;
    json["text"] = page.text;
    json["raw"] = page.raw;
    json["hasInk"] = page.hasInk;
    json["sketch"] = page.sketch;
    putDate(json, "modified", page.modified);
    if (page.correction) json["correction"] = *page.correction;
    json["uncertain"] = page.uncertain;
}

void from_json(const nlohmann::json& json, PageText& page) {
    requireObject(json, "PageText");
    page.number = requiredInteger(json, "number");
    page.id = requiredText(json, "id");
    page.text = requiredText(json, "text");
    page.raw = requiredText(json, "raw");
    page.hasInk = requiredFlag(json, "hasInk");
    page.sketch = requiredFlag(json, "sketch");
    page.modified = optionalDate(json, "modified");
    // The target may be a reused object; without the reset, an absent "correction" would leave the
    // old one in place.
    page.correction.reset();
    if (const auto* info = RecordJson::optional(json, "correction"))
        page.correction = info->get<PageText::CorrectionInfo>();
    page.uncertain = requiredFlag(json, "uncertain");
}

}  // namespace tavrin
