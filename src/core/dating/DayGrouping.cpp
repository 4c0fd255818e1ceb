/*
 * Assigns inked pages to calendar days in one pass in page order, then sorts the days by date. A
 * written date carries forward until a later page bears another, so the order of the input
 * matters.
 */
#include "core/dating/DayGrouping.h"

#include "core/dating/DateFinder.h"
#include "core/util/Calendar.h"

#include <algorithm>

namespace tavrin::DayGrouping {

std::vector<Day> group(const std::vector<Page>& pages, Date reference, std::string_view timeZone) {
    std::vector<Day> days;
    std::vector<Calendar::Day> calendarDays;  // of each day's date, in step with `days`
    std::optional<Date> lastWritten;
    for (const auto& page : pages) {
        // Skipped before its text is searched, so a page without ink cannot change the carried
        // date either.
        if (!page.hasInk) continue;
        const Date base = page.modified.value_or(reference);
        if (auto found = DateFinder::date(page.text, base, timeZone)) lastWritten = found;
        const Date date = Calendar::noonOf(lastWritten.value_or(base), timeZone);
        const Calendar::Day calendarDay = Calendar::dayOf(date, timeZone);
        const bool written = lastWritten.has_value();
        // Looks through all days so far, not just the last: pages dated 5, 6 and 5 March give two
        // days, the first holding two pages.
        auto same = std::find(calendarDays.begin(), calendarDays.end(), calendarDay);
        if (same != calendarDays.end()) {
            auto& day = days[static_cast<size_t>(same - calendarDays.begin())];
            day.pages.push_back(page);
            day.written = day.written || written;
        } else {
            days.push_back({date, written, {page}});
            calendarDays.push_back(calendarDay);
        }
    }
    std::stable_sort(days.begin(), days.end(), [](const Day& a, const Day& b) { return a.date < b.date; });
    return days;
}

}  // namespace tavrin::DayGrouping
