/*
 * Encodes the two status records as JSON; the functions sit in the records' namespace because
 * nlohmann::json finds to_json through argument-dependent lookup.
 */
#include "cli/StatusRecords.h"

#include <nlohmann/json.hpp>

namespace tavrin::cli {

void to_json(nlohmann::json& json, const DeviceStatus& status) {
    json = {{"host", status.host}, {"reachable", status.reachable}, {"paired", status.paired}};
}

void to_json(nlohmann::json& json, const AIStatus& status) {
    json = {{"engine", status.engine},
            {"url", status.url},
            {"onSync", status.onSync},
            {"scope", status.scope},
            {"days", status.days}};
    // Added afterwards, so an absent model leaves no key instead of null.
    if (status.model) json["model"] = *status.model;
    if (status.key) json["key"] = *status.key;
}

}  // namespace tavrin::cli
