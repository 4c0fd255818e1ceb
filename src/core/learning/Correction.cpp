#include "core/learning/Correction.h"

#include "core/util/Json.h"

namespace tavrin {

nlohmann::json toJson(const Correction& correction) {
    nlohmann::json json = {
        {"hash", correction.hash},
        {"text", correction.text},
        {"by", correction.by},
        {"confirmed", correction.confirmed},
        {"recognized", correction.recognized},
        {"date", IsoDate::format(correction.date)},
    };
    if (correction.model) json["model"] = *correction.model;
    return json;
}

std::optional<Correction> correctionFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto& hash = Json::member(json, "hash");
    const auto& text = Json::member(json, "text");
    const auto& by = Json::member(json, "by");
    const auto& model = Json::member(json, "model");
    const auto& confirmed = Json::member(json, "confirmed");
    const auto& recognized = Json::member(json, "recognized");
    const auto& date = Json::member(json, "date");
    if (!hash.is_string() || !text.is_string() || !by.is_string() || !confirmed.is_boolean() ||
        !recognized.is_string() || !date.is_string() || !(model.is_null() || model.is_string()))
        return std::nullopt;
    // The stored form is whole seconds; a date with a fraction is in another form.
    auto dateText = date.get<std::string>();
    if (dateText.find('.') != std::string::npos) return std::nullopt;
    auto parsed = IsoDate::parse(dateText);
    if (!parsed) return std::nullopt;
    Correction correction;
    correction.hash = hash.get<std::string>();
    correction.text = text.get<std::string>();
    correction.by = by.get<std::string>();
    if (model.is_string()) correction.model = model.get<std::string>();
    correction.confirmed = confirmed.get<bool>();
    correction.recognized = recognized.get<std::string>();
    correction.date = *parsed;
    return correction;
}

}  // namespace tavrin
