/*
 * Converts the reports of recognition, AI correction and sync, and the library status, to and from
 * JSON. A sync report nests the others, whose own conversions are called for its members. Steps
 * that did not run are expressed by leaving their member out, not by an empty report.
 */
#include "core/notes/Reports.h"

#include "core/util/RecordJson.h"

#include <nlohmann/json.hpp>

namespace tavrin {
using namespace RecordJson;

void to_json(nlohmann::json& json, const IndexReport& report) {
    json = nlohmann::json::object();
    json["recognized"] = report.recognized;
    json["failed"] = report.failed;
}

// Both members are required: a run without failures is stored with an empty "failed" list, not
// without one.
void from_json(const nlohmann::json& json, IndexReport& report) {
    requireObject(json, "IndexReport");
    report.recognized = requiredInteger(json, "recognized");
    report.failed = requiredTexts(json, "failed");
}

void to_json(nlohmann::json& json, const AutoCorrectReport& report) {
    json = nlohmann::json::object();
    json["engine"] = report.engine;
    json["corrected"] = report.corrected;
    json["failed"] = report.failed;
}

void from_json(const nlohmann::json& json, AutoCorrectReport& report) {
    requireObject(json, "AutoCorrectReport");
    report.engine = requiredText(json, "engine");
    report.corrected = requiredTexts(json, "corrected");
    report.failed = requiredTexts(json, "failed");
}

void to_json(nlohmann::json& json, const SyncReport& report) {
    json = nlohmann::json::object();
    json["notebooks"] = report.notebooks;
    json["index"] = report.index;
    // Written only when the sync exported; the member is named "export" here and must match the
    // name read in from_json.
    if (report.exportReport) json["export"] = *report.exportReport;
    if (report.ai) json["ai"] = *report.ai;
}

void from_json(const nlohmann::json& json, SyncReport& report) {
    requireObject(json, "SyncReport");
    report.notebooks = requiredInteger(json, "notebooks");
    // Recognition belongs to every sync, so "index" is required, unlike the two members below.
    report.index = required(json, "index").get<IndexReport>();
    // Clears results left in a reused report, since the reads below assign only when their member
    // is present.
    report.exportReport.reset();
    report.ai.reset();
    if (const auto* value = RecordJson::optional(json, "export")) report.exportReport = value->get<ExportReport>();
    if (const auto* value = RecordJson::optional(json, "ai")) report.ai = value->get<AutoCorrectReport>();
}

void to_json(nlohmann::json& json, const LibraryStatus& status) {
    json = nlohmann::json::object();
    json["library"] = status.library;
    json["notebooks"] = status.notebooks;
    json["pagesWithInk"] = status.pagesWithInk;
    json["pendingPages"] = status.pendingPages;
    putDate(json, "lastSync", status.lastSync);
    json["source"] = status.source;
}

// "lastSync" alone may be missing, which means that the time of the last sync is unknown; "source"
// is required because a library without a source still reports "none".
void from_json(const nlohmann::json& json, LibraryStatus& status) {
    requireObject(json, "LibraryStatus");
    status.library = requiredText(json, "library");
    status.notebooks = requiredInteger(json, "notebooks");
    status.pagesWithInk = requiredInteger(json, "pagesWithInk");
    status.pendingPages = requiredInteger(json, "pendingPages");
    status.lastSync = optionalDate(json, "lastSync");
    status.source = requiredText(json, "source");
}

}  // namespace tavrin
