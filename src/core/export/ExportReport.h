#pragma once
// The result of one export: which files were written, removed, or kept because the user
// edited them, and how many needed no change.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tavrin {

struct ExportReport {
    std::string target;  // the export folder's path
    std::vector<std::string> written;
    std::vector<std::string> removed;
    std::vector<std::string> keptEdited;
    int64_t unchanged = 0;
    bool operator==(const ExportReport&) const = default;
};

void to_json(nlohmann::json& json, const ExportReport& report);
void from_json(const nlohmann::json& json, ExportReport& report);

}  // namespace tavrin
