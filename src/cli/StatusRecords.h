#pragma once
// The two records only the command line prints: the tablet's status and the AI settings in
// effect. JSON uses the field names as keys; absent optional fields are left out.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavrin::cli {

struct DeviceStatus {
    std::string host;
    bool reachable = false;
    bool paired = false;  // reachable, and the program's own key logs in
    bool operator==(const DeviceStatus&) const = default;
};

struct AIStatus {
    std::string engine;                // the engine's raw value
    std::optional<std::string> model;  // the effective model
    std::string url;                   // the effective base address
    std::optional<std::string> key;    // where the key comes from, when one is found
    bool onSync = false;
    std::string scope;  // "uncertain" or "all"
    int64_t days = 0;
    bool operator==(const AIStatus&) const = default;
};

void to_json(nlohmann::json& json, const DeviceStatus& status);
void to_json(nlohmann::json& json, const AIStatus& status);

}  // namespace tavrin::cli
