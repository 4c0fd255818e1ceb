/*
 * Searches the first lines of a text for a date by trying a fixed list of regular expressions on
 * each. A match passes from dateInLine() through its pattern's converter, which yields day, month
 * and optional year, to accept(), which checks the ranges, supplies a missing year and gives noon
 * of that day. A match rejected at either step does not end the search. The compiled patterns are
 * built on first use and shared by later calls.
 */
#include "core/dating/DateFinder.h"

#include "core/util/Calendar.h"
#include "core/util/Unicode.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tavrin::DateFinder {
namespace {

struct Triple {
    int day = 0, month = 0;
    std::optional<int> year;
};

using Groups = std::vector<std::optional<std::string>>;  // capture groups 1 to n
using Converter = std::function<std::optional<Triple>(const Groups&)>;

// The converter reads captures by position, with g[0] being group 1, so it must be changed
// together with the groups of its regex.
struct Pattern {
    std::unique_ptr<icu::RegexPattern> regex;
    Converter convert;
};

// The captures are runs of decimal digits, at most four of them, so this cannot overflow.
std::optional<int> number(const std::optional<std::string>& group) {
    if (!group || group->empty()) return std::nullopt;
    int value = 0;
    for (char32_t c : Unicode::toUtf32(*group)) {
        // ICU's \d also matches decimal digits of other scripts, so the value comes from the
        // character's Unicode property rather than from subtracting '0'.
        int digit = u_charDigitValue(static_cast<UChar32>(c));
        if (digit < 0) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<int> monthNamed(const std::optional<std::string>& group) {
    if (!group) return std::nullopt;
    auto found = months().find(Unicode::nfc(Unicode::lowercased(*group)));
    if (found == months().end()) return std::nullopt;
    return found->second;
}

std::optional<Triple> triple(std::optional<int> day, std::optional<int> month, const std::optional<std::string>& year,
                             bool twoDigitYears) {
    if (!day || !month) return std::nullopt;
    Triple result{*day, *month, std::nullopt};
    if (year) {
        auto value = number(year);
        if (!value) return std::nullopt;
        // With twoDigitYears "24" becomes 2024 and "99" becomes 2099; without it a small year
        // stays as written and accept() turns it down.
        result.year = twoDigitYears && *value < 100 ? *value + 2000 : *value;
    }
    return result;
}

std::string monthAlternation() {
    std::vector<std::string> names;
    for (const auto& [name, month] : months()) names.push_back(name);
    // Longer names come first, so "january" is tried before "jan". Length is counted in graphemes,
    // which makes "mär" as long as "mar".
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return Unicode::graphemeCount(a) > Unicode::graphemeCount(b);
    });
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : "|") + name;
    return joined;
}

std::unique_ptr<icu::RegexPattern> compile(const std::string& source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), UREGEX_CASE_INSENSITIVE, error, status));
    if (U_FAILURE(status) || !pattern) throw std::logic_error("date pattern does not compile: " + source);
    return pattern;
}

const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> table = [] {
        const std::string names = monthAlternation();
        std::vector<Pattern> list;
        list.push_back({compile(R"((?<![\d.])(\d{4})-(\d{1,2})-(\d{1,2})(?![\d]))"),
                        [](const Groups& g) { return triple(number(g[2]), number(g[1]), g[0], false); }});
        list.push_back({compile(R"((?<![\d.])(\d{1,2})\.\s?(\d{1,2})\.\s?(\d{4}|\d{2})?(?![\d.]))"),
                        [](const Groups& g) { return triple(number(g[0]), number(g[1]), g[2], true); }});
        // Matches "5. März 2024" or "5 Mar". The \b after the name stops "mar" from matching
        // inside a longer word, as in "3 marbles".
        list.push_back({compile(R"((?<![\d])(\d{1,2})\.?\s+()" + names + R"()\b\.?(?:\s+(\d{4}))?)"),
                        [](const Groups& g) { return triple(number(g[0]), monthNamed(g[1]), g[2], false); }});
        list.push_back({compile(R"(\b()" + names + R"()\b\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?(?:\s+(\d{4}))?)"),
                        [](const Groups& g) { return triple(number(g[1]), monthNamed(g[0]), g[2], false); }});
        return list;
    }();
    return table;
}

std::optional<Date> accept(const Triple& found, Date reference, std::string_view timeZone) {
    if (found.month < 1 || found.month > 12 || found.day < 1 || found.day > 31) return std::nullopt;
    if (found.year) {
        if (*found.year < 2000 || *found.year > 2100) return std::nullopt;
        return Calendar::noon(*found.year, found.month, found.day, timeZone);
    }
    // Without a year, the reference's own year is tried first. With a reference of 2 January 2025,
    // "30.12." would fall on 30 December 2025, so it becomes 30 December 2024.
    int year = Calendar::dayOf(reference, timeZone).year;
    auto date = Calendar::noon(year, found.month, found.day, timeZone);
    if (!date) return std::nullopt;
    // Compared with the start of the next day, not with the reference itself: a page changed at
    // 09:00 that bears that day's date has a noon still ahead, and must keep this year.
    if (*date < Calendar::startOfNextDay(reference, timeZone)) return date;
    return Calendar::noon(year - 1, found.month, found.day, timeZone);
}

std::optional<Date> dateInLine(const std::string& line, Date reference, std::string_view timeZone) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
    // Pattern order outranks position in the line: an acceptable year-first date wins over a
    // month-name date written before it.
    for (const auto& pattern : patterns()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern.regex->matcher(text, status));
        if (U_FAILURE(status)) continue;
        while (matcher->find(status) && U_SUCCESS(status)) {
            Groups groups;
            for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
                // A negative start means the group took no part in the match. It must stay absent
                // and not become an empty string, because triple() reads an absent year as "not
                // written" but rejects the whole date when a present year has no digits.
                if (matcher->start(g, status) < 0) {
                    groups.push_back(std::nullopt);
                } else {
                    std::string value;
                    matcher->group(g, status).toUTF8String(value);
                    groups.push_back(std::move(value));
                }
            }
            if (auto found = pattern.convert(groups)) {
                if (auto date = accept(*found, reference, timeZone)) return date;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

const std::map<std::string, int>& months() {
    // Feeds both the regex alternation and monthNamed(), so a name added here is matched and
    // converted. Keys must be lower-case and in NFC, the form the lookup uses, and free of regex
    // special characters.
    static const std::map<std::string, int> table = {
        {"januar", 1},    {"jan", 1},       {"january", 1}, {"jänner", 1},    {"februar", 2}, {"feb", 2},
        {"february", 2},  {"märz", 3},      {"maerz", 3},   {"mär", 3},       {"mar", 3},     {"march", 3},
        {"april", 4},     {"apr", 4},       {"mai", 5},     {"may", 5},       {"juni", 6},    {"jun", 6},
        {"june", 6},      {"juli", 7},      {"jul", 7},     {"july", 7},      {"august", 8},  {"aug", 8},
        {"september", 9}, {"sep", 9},       {"sept", 9},    {"oktober", 10},  {"okt", 10},    {"october", 10},
        {"oct", 10},      {"november", 11}, {"nov", 11},    {"dezember", 12}, {"dez", 12},    {"december", 12},
        {"dec", 12},
    };
    return table;
}

std::optional<Date> date(std::string_view text, Date reference, std::string_view timeZone) {
    size_t taken = 0, start = 0;
    while (start <= text.size() && taken < 4) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Empty lines do not use up the limit of four, but a line holding only spaces does.
        if (end > start) {
            ++taken;
            if (auto found = dateInLine(std::string(text.substr(start, end - start)), reference, timeZone))
                return found;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace tavrin::DateFinder
