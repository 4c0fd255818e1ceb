#pragma once
// Reports of the note service's long runs (recognition, AI re-reading, sync) and the state
// of the library.
#include "core/export/ExportReport.h"
#include "core/util/Date.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct IndexReport {
    int64_t recognized = 0;           // pages that got a new cache entry
    std::vector<std::string> failed;  // "<path> page <n>: <error>", in the order they arose
    bool operator==(const IndexReport&) const = default;
};

struct AutoCorrectReport {
    std::string engine;                  // the page corrector's name
    std::vector<std::string> corrected;  // "<path> page <n>", in the order done
    std::vector<std::string> failed;     // at most one line: where the run stopped
    bool operator==(const AutoCorrectReport&) const = default;
};

struct SyncReport {
    int64_t notebooks = 0;
    IndexReport index;
    std::optional<ExportReport> exportReport;  // JSON member "export" (a C++ keyword)
    std::optional<AutoCorrectReport> ai;
    bool operator==(const SyncReport&) const = default;
};

struct LibraryStatus {
    std::string library;  // the library folder's path
    int64_t notebooks = 0;
    int64_t pagesWithInk = 0;
    int64_t pendingPages = 0;
    std::optional<Date> lastSync;  // when the last sync's source run ended
    std::string source;            // "device <host>", "cloud" or "none"
    bool operator==(const LibraryStatus&) const = default;
};

void to_json(nlohmann::json& json, const IndexReport& report);
void from_json(const nlohmann::json& json, IndexReport& report);
void to_json(nlohmann::json& json, const AutoCorrectReport& report);
void from_json(const nlohmann::json& json, AutoCorrectReport& report);
void to_json(nlohmann::json& json, const SyncReport& report);
void from_json(const nlohmann::json& json, SyncReport& report);
void to_json(nlohmann::json& json, const LibraryStatus& status);
void from_json(const nlohmann::json& json, LibraryStatus& status);

}  // namespace tavrin
