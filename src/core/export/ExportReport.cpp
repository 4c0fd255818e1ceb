/*
 * Converts an ExportReport to a JSON object and back under the same five keys, through the
 * function pair that nlohmann::json finds by argument-dependent lookup.
 */
#include "core/export/ExportReport.h"

#include "core/util/RecordJson.h"

#include <nlohmann/json.hpp>

namespace tavrin {
using namespace RecordJson;

void to_json(nlohmann::json& json, const ExportReport& report) {
    json = nlohmann::json::object();
    json["target"] = report.target;
    json["written"] = report.written;
    json["removed"] = report.removed;
    json["keptEdited"] = report.keptEdited;
    json["unchanged"] = report.unchanged;
}

void from_json(const nlohmann::json& json, ExportReport& report) {
    requireObject(json, "ExportReport");
    // Members are filled one by one, so an exception at a later key leaves the earlier ones
    // already replaced.
    report.target = requiredText(json, "target");
    report.written = requiredTexts(json, "written");
    report.removed = requiredTexts(json, "removed");
    report.keptEdited = requiredTexts(json, "keptEdited");
    report.unchanged = requiredInteger(json, "unchanged");
}

}  // namespace tavrin
