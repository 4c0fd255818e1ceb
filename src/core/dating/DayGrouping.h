#pragma once
// Which calendar day each page of one notebook belongs to: the date written at its top, else
// the last date written on an earlier page, else the day it last changed.
#include "core/util/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::DayGrouping {

struct Page {
    int64_t number = 0;  // 1-based
    std::string text;    // searched for a written date
    std::optional<Date> modified;
    bool hasInk = false;
    bool operator==(const Page&) const = default;
};

struct Day {
    Date date;             // 12:00 of the day in the zone used
    bool written = false;  // the date came from handwriting, on one of its pages or carried over
    std::vector<Page> pages;
    bool operator==(const Day&) const = default;
};

// The days of `pages` (given in page order), earliest first; pages without ink join none.
// `reference` stands in for a missing change time; `timeZone` is an IANA id, empty for the
// local zone. Never fails.
std::vector<Day> group(const std::vector<Page>& pages, Date reference, std::string_view timeZone = {});

}  // namespace tavrin::DayGrouping
