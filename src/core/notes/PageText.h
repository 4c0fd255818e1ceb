#pragma once
// One page of a notebook as shown to users and clients. Its flags are set by the note
// service alone; JSON leaves absent fields out.
#include "core/util/Date.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavrin {

struct PageText {
    // Who made the page's valid correction.
    struct CorrectionInfo {
        std::string by;                    // "ai" or "user"
        std::optional<std::string> model;  // the page corrector's name, for an AI correction
        bool confirmed = false;
        bool operator==(const CorrectionInfo&) const = default;
    };

    int64_t number = 0;  // 1-based
    std::string id;
    std::string text;  // the valid correction's text, else the cleaned recognition
    std::string raw;   // the cached recognition, before substitutions and filtering
    bool hasInk = false;
    bool sketch = false;
    std::optional<Date> modified;
    std::optional<CorrectionInfo> correction;  // present only for a valid correction
    bool uncertain = false;

    bool operator==(const PageText&) const = default;
};

void to_json(nlohmann::json& json, const PageText::CorrectionInfo& info);
void from_json(const nlohmann::json& json, PageText::CorrectionInfo& info);
void to_json(nlohmann::json& json, const PageText& page);
// Throws RecordJson::DecodeError when a required member is missing or of the wrong type.
void from_json(const nlohmann::json& json, PageText& page);

}  // namespace tavrin
