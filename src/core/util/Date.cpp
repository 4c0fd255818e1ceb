/*
 * Converts Date values to and from ISO 8601 text and Unix time. The parser checks the fixed layout
 * up to the seconds first, then moves the position `at` through an optional fraction and the
 * required zone, and checks the ranges of the date and time fields last, before it builds the
 * time. Input that is refused gives an absent result, not an exception.
 */
#include "core/util/Date.h"

#include <cmath>
#include <cstdio>

namespace tavrin {
namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits starting at `at`. On false, `value` may be untouched or hold
// the digits read so far, so callers must not use it.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

std::string IsoDate::format(Date date) {
    // floor rounds toward the past before 1970 too: half a second before 1970 gives
    // 1969-12-31T23:59:59Z, where a truncating cast would give 1970-01-01T00:00:00Z.
    auto seconds = floor<std::chrono::seconds>(date);
    auto day = floor<days>(seconds);
    year_month_day ymd{day};
    hh_mm_ss<std::chrono::seconds> time{seconds - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<Date> IsoDate::parse(std::string_view text) {
    int y, mo, d, h, mi, s;
    // The length test must stand before text[4], since the separators are indexed directly.
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, h) || text[13] != ':' ||
        !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    size_t at = 19;
    nanoseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        ++at;
        size_t start = at;
        // The first digit is worth 100,000,000 ns and each later one a tenth of the one before, so
        // ".25" gives 200,000,000 + 50,000,000. After nine digits the scale is 0, and further
        // digits are passed over without effect.
        long long scale = 100000000, value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (scale > 0) value += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
        fraction = nanoseconds(value);
    }
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at] == '-' ? -1 : 1, oh, om;
        ++at;
        if (!digits(text, at, 2, oh)) return std::nullopt;
        at += 2;
        if (at < text.size() && text[at] == ':') ++at;
        if (!digits(text, at, 2, om)) return std::nullopt;
        at += 2;
        if (oh > 23 || om > 59) return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Second 60 is accepted for leap seconds; the sum below carries it over, so 23:59:60 becomes
    // 00:00:00 of the next day.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    // The offset is subtracted to reach UTC: 09:15 at +02:00 has an offset of 120 minutes and
    // becomes 07:15.
    auto when = sys_days{ymd} + hours{h} + minutes{mi} + std::chrono::seconds{s} - minutes{offsetMinutes};
    return time_point_cast<Date::duration>(when) + duration_cast<Date::duration>(fraction);
}

std::optional<Date> dateFromUnixSeconds(double seconds) {
    // A Date holds nanoseconds in 64 bits: about ±292 years around 1970.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) return std::nullopt;
    return Date{duration_cast<Date::duration>(duration<double>(seconds))};
}

std::optional<Date> dateFromUnixMilliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds)) return std::nullopt;
    // The range limit is applied after the division, so it stands at 9.0e12 milliseconds here.
    return dateFromUnixSeconds(milliseconds / 1000.0);
}

double unixSeconds(Date date) {
    return duration<double>(date.time_since_epoch()).count();
}

}  // namespace tavrin
