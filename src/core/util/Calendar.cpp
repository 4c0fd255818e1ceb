/*
 * Turns points in time into calendar days of a time zone and back. Each calculation builds its own
 * ICU calendar through calendarFor, so calls share no calendar state; times enter through toUDate
 * and leave through fromUDate as milliseconds since 1970. sameDay, dayKey and monthKey rest on
 * dayOf and therefore agree on where a day begins. The functions that return a time set wall-clock
 * fields and let ICU work out the moment.
 */
#include "core/util/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tavrin::Calendar {
namespace {

std::unique_ptr<icu::GregorianCalendar> calendarFor(std::string_view timeZone) {
    icu::TimeZone* zone = timeZone.empty()
                              ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
                                    icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size()))));
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);  // adopts the zone
    if (U_FAILURE(status)) throw std::runtime_error("ICU calendar is not available");
    // Gregorian rules for every year, not the Julian calendar before 1582.
    calendar->setGregorianChange(-8.64e15, status);
    return calendar;
}

UDate toUDate(Date date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

Date fromUDate(UDate millis) {
    return Date{std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<long long>(millis)))};
}

}  // namespace

Day dayOf(Date date, std::string_view timeZone) {
    auto calendar = calendarFor(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    Day day;
    day.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0, so March arrives as 2 and is stored as 3.
    day.month = calendar->get(UCAL_MONTH, status) + 1;
    day.day = calendar->get(UCAL_DATE, status);
    return day;
}

std::optional<Date> noon(int year, int month, int day, std::string_view timeZone) {
    auto calendar = calendarFor(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    // A new calendar starts at the current time; without the clear, its minutes, seconds and
    // milliseconds would end up in the result.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month - 1);
    calendar->set(UCAL_DATE, day);
    calendar->set(UCAL_HOUR_OF_DAY, 12);
    UDate millis = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // ICU's lenient calendar rolls a day that does not exist into the next month, so 31 April
    // becomes 1 May. Loading the computed moment and reading day and month back exposes this: 1 is
    // not 31, and the result is absent.
    calendar->setTime(millis, status);
    if (U_FAILURE(status) || calendar->get(UCAL_DATE, status) != day || calendar->get(UCAL_MONTH, status) != month - 1)
        return std::nullopt;
    return fromUDate(millis);
}

Date noonOf(Date date, std::string_view timeZone) {
    auto calendar = calendarFor(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    // Both options must be chosen before getTime, because that call resolves the fields set below
    // to a moment.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->set(UCAL_HOUR_OF_DAY, 12);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    return fromUDate(calendar->getTime(status));
}

bool sameDay(Date a, Date b, std::string_view timeZone) {
    return dayOf(a, timeZone) == dayOf(b, timeZone);
}

std::string dayKey(Date date, std::string_view timeZone) {
    Day day = dayOf(date, timeZone);
    char text[32];
    // Zero padding makes the keys of years 0 to 9999 sort as text in date order; 5 March 2024
    // gives "2024-03-05".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

Date startOfNextDay(Date date, std::string_view timeZone) {
    auto calendar = calendarFor(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    int year = calendar->get(UCAL_EXTENDED_YEAR, status), month = calendar->get(UCAL_MONTH, status),
        day = calendar->get(UCAL_DATE, status);
    // With the time fields cleared and only the date set again, the calendar stands at the start
    // of the day. Adding one to the date then carries over month and year ends, so 31 December
    // leads to 1 January. Adding 24 hours instead would miss midnight on days when the clocks
    // change.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month);
    calendar->set(UCAL_DATE, day);
    calendar->add(UCAL_DATE, 1, status);
    return fromUDate(calendar->getTime(status));
}

std::string monthKey(Date date, std::string_view timeZone) {
    Day day = dayOf(date, timeZone);
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d", day.year, day.month);
    return text;
}

}  // namespace tavrin::Calendar
