#include "core/dating/DayGrouping.h"

#include "core/dating/DateFinder.h"
#include "core/util/Calendar.h"

#include <algorithm>

namespace tavrin::DayGrouping {

std::vector<Day> group(const std::vector<Page>& pages, Date reference, std::string_view timeZone) {
    std::vector<Day> days;
    std::optional<Date> lastWritten;
    for (const auto& page : pages) {
        if (!page.hasInk) continue;
        const Date base = page.modified.value_or(reference);
        if (auto found = DateFinder::date(page.text, base, timeZone)) lastWritten = found;
        const Date date = Calendar::noonOf(lastWritten.value_or(base), timeZone);
        const bool written = lastWritten.has_value();
        auto same = std::find_if(days.begin(), days.end(),
                                 [&](const Day& day) { return Calendar::sameDay(day.date, date, timeZone); });
        if (same != days.end()) {
            same->pages.push_back(page);
            same->written = same->written || written;
        } else {
            days.push_back({date, written, {page}});
        }
    }
    std::stable_sort(days.begin(), days.end(), [](const Day& a, const Day& b) { return a.date < b.date; });
    return days;
}

}  // namespace tavrin::DayGrouping
