#pragma once
// Finds a calendar date the user wrote near the top of a page: numeric dates and German and
// English month names, with or without a year.
#include "core/util/Date.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::DateFinder {

// Lower-case month names (German and English, full and short) to month numbers 1 to 12.
const std::map<std::string, int>& months();

// The first acceptable date in the first four non-empty lines of `text`, as 12:00 of that day
// in the Gregorian calendar of `timeZone` (an IANA id; empty means the local time zone).
// A date written without a year takes the year of `reference`, or the year before when the day
// would fall after the reference's day. Never fails.
std::optional<Date> date(std::string_view text, Date reference, std::string_view timeZone = {});

}  // namespace tavrin::DateFinder
