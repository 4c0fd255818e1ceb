#pragma once
// One entry of the review queue: an unconfirmed correction, or an uncertain reading.
#include "core/notes/NotebookSummary.h"
#include "core/util/Date.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavrin {

struct ReviewItem {
    NotebookSummary notebook;
    int64_t page = 0;        // 1-based
    std::string reason;      // "ai-unreviewed" or "uncertain"
    std::string text;        // the page's current text
    std::string recognized;  // the machine reading to compare with
    std::optional<std::string> model;
    std::optional<Date> modified;
    bool operator==(const ReviewItem&) const = default;
};

void to_json(nlohmann::json& json, const ReviewItem& item);
void from_json(const nlohmann::json& json, ReviewItem& item);

}  // namespace tavrin
