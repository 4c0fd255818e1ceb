#pragma once
// Points in time, and their ISO 8601 text form.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// A point in time, as stored, compared and shown throughout the system.
using Date = std::chrono::system_clock::time_point;

namespace IsoDate {

// "2024-03-05T09:15:00Z": UTC, to the second (fractions are dropped).
std::string format(Date date);

// Reads "yyyy-MM-ddTHH:mm:ss" with optional fractional seconds, followed by "Z" or an
// offset "+hh:mm" / "-hh:mm" / "+hhmm". Absent when the text is anything else.
std::optional<Date> parse(std::string_view text);

}  // namespace IsoDate

// Seconds (or milliseconds) since 1970 as a Date; absent when the number is not finite or
// lies beyond what a Date can hold.
std::optional<Date> dateFromUnixSeconds(double seconds);
std::optional<Date> dateFromUnixMilliseconds(double milliseconds);
double unixSeconds(Date date);

}  // namespace tavrin
