#pragma once
// One page's corrected text, tied to the fingerprint of the ink it was made for.
#include "core/util/Date.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavrin {

struct Correction {
    // Who writes a correction: the user, or an AI corrector with its name.
    struct Author {
        std::optional<std::string> model;  // present for an AI author
        static Author user() { return {}; }
        static Author ai(std::string model) { return Author{std::move(model)}; }
        bool isAi() const { return model.has_value(); }
        bool operator==(const Author&) const = default;
    };

    std::string hash;                  // the page hash the correction belongs to
    std::string text;                  // the corrected page text
    std::string by;                    // "ai" or "user"
    std::optional<std::string> model;  // the AI corrector's name; absent for "user"
    bool confirmed = false;
    std::string recognized;  // the machine reading it replaces, unfiltered
    Date date{};
    bool operator==(const Correction&) const = default;
};

// JSON with the field names as keys; "model" left out when absent; the date as ISO 8601 in UTC
// to the second. Reading throws RecordJson::DecodeError when a required member is missing or
// of the wrong kind, or the date is in another form.
void to_json(nlohmann::json& json, const Correction& correction);
void from_json(const nlohmann::json& json, Correction& correction);

}  // namespace tavrin
