/*
 * Converts a Correction to its JSON record and back, with a strict check of the members on
 * reading.
 */
#include "core/learning/Correction.h"

#include "core/util/RecordJson.h"

namespace tavrin {
using namespace RecordJson;

void to_json(nlohmann::json& json, const Correction& correction) {
    json = {
        {"hash", correction.hash},
        {"text", correction.text},
        {"by", correction.by},
        {"confirmed", correction.confirmed},
        {"recognized", correction.recognized},
        {"date", IsoDate::format(correction.date)},
    };
    putText(json, "model", correction.model);
}

void from_json(const nlohmann::json& json, Correction& correction) {
    requireObject(json, "Correction");
    // Members are gathered in a local value, so a throw at any of them leaves the caller's
    // correction unchanged.
    Correction decoded;
    decoded.hash = requiredText(json, "hash");
    decoded.text = requiredText(json, "text");
    decoded.by = requiredText(json, "by");
    decoded.model = optionalText(json, "model");
    decoded.confirmed = requiredFlag(json, "confirmed");
    decoded.recognized = requiredText(json, "recognized");
    // The stored form is whole seconds; a date with a fraction is in another form.
    if (requiredText(json, "date").find('.') != std::string::npos)
        throw DecodeError("member \"date\" is not in the stored date form");
    // The fraction check above has already read "date" as text, so at() finds the member here.
    decoded.date = date(json.at("date"), "date");
    correction = std::move(decoded);
}

}  // namespace tavrin
