#pragma once
// Calendar days in the proleptic Gregorian calendar of a given time zone (ICU underneath).
// A time zone is an IANA id such as "Europe/Berlin"; the empty id means the local time zone.
#include "core/util/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::Calendar {

struct Day {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    bool operator==(const Day&) const = default;
};

Day dayOf(Date date, std::string_view timeZone = {});

// 12:00 of the given day; absent when the day does not exist (31 April, 30 February).
std::optional<Date> noon(int year, int month, int day, std::string_view timeZone = {});

// 12:00:00 of the calendar day that holds `date`; when that wall time is skipped, the next
// time that exists; when it occurs twice, the first.
Date noonOf(Date date, std::string_view timeZone = {});

bool sameDay(Date a, Date b, std::string_view timeZone = {});

// "yyyy-MM-dd" with ASCII digits, whatever the user's locale.
std::string dayKey(Date date, std::string_view timeZone = {});

// The first moment of the calendar day after the one that holds `date`.
Date startOfNextDay(Date date, std::string_view timeZone = {});

// "yyyy-MM" with ASCII digits, whatever the user's locale.
std::string monthKey(Date date, std::string_view timeZone = {});

}  // namespace tavrin::Calendar
