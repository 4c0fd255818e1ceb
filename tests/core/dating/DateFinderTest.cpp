/*
 * Gives DateFinder short texts, a reference time and a zone, and checks which calendar day comes
 * back or that none does. The tables run through one helper that builds the expected instant
 * itself, so a found date must be noon of its day. Where the year is written the reference plays
 * no part; where it is not, the reference picks it.
 */
#include "core/dating/DateFinder.h"
#include "core/util/Calendar.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

constexpr const char* zone = "Europe/Berlin";

// Counts elapsed hours from noon, so hour 0 is noon minus twelve hours. The day must exist, since
// noon() has to give a value.
Date at(int year, int month, int day, int hour = 12) {
    auto noon = Calendar::noon(year, month, day, zone);
    return *noon + std::chrono::hours(hour - 12);
}

struct Case {
    const char* text;
    std::optional<Calendar::Day> expected;
};

void expectCases(const std::vector<Case>& cases, Date reference) {
    for (const auto& c : cases) {
        auto found = DateFinder::date(c.text, reference, zone);
        if (!c.expected) {
            EXPECT_FALSE(found) << c.text;
            continue;
        }
        ASSERT_TRUE(found) << c.text;
        EXPECT_EQ(Calendar::dayOf(*found, zone), *c.expected) << c.text;
        EXPECT_EQ(*found, at(c.expected->year, c.expected->month, c.expected->day)) << c.text << ": not 12:00";
    }
}

TEST(DateFinder, PatternsWithWrittenYear) {
    // In dotted dates a year below 100 gets 2000 added, so 24 and 0024 both give 2024 and 99 gives
    // 2099. Days that do not exist, such as 29.2.2023, give nothing and do not roll over into the
    // next month.
    expectCases(
        {
            {"2024-03-05", Calendar::Day{2024, 3, 5}},
            {"2024-3-5", Calendar::Day{2024, 3, 5}},
            {"12024-03-05", std::nullopt},
            {"1.2024-03-05", std::nullopt},
            {"5.3.24", Calendar::Day{2024, 3, 5}},
            {"5. 3. 24", Calendar::Day{2024, 3, 5}},
            {"05.03.2024", Calendar::Day{2024, 3, 5}},
            {"5.3.0024", Calendar::Day{2024, 3, 5}},
            {"5.3.99", Calendar::Day{2099, 3, 5}},
            {"5.3.1999", std::nullopt},
            {"1.2.2024.", std::nullopt},
            {"3. März 2024", Calendar::Day{2024, 3, 3}},
            {"3. MÄRZ 2024", Calendar::Day{2024, 3, 3}},
            {"Meeting am 14 Okt. 2025 im Büro", Calendar::Day{2025, 10, 14}},
            {"March 3rd, 2024", Calendar::Day{2024, 3, 3}},
            {"december 24 2030", Calendar::Day{2030, 12, 24}},
            {"0024-03-05", std::nullopt},  // four-digit years stand as written
            {"3. März 0024", std::nullopt},
            {"31.4.2024", std::nullopt},
            {"29.2.2023", std::nullopt},
            {"29.2.2024", Calendar::Day{2024, 2, 29}},
            {"6.3. und 2024-03-05", Calendar::Day{2024, 3, 5}},  // pattern 1 first on the whole line
            {"", std::nullopt},
            {"Einkaufsliste\nMilch", std::nullopt},
        },
        at(2024, 6, 1));
}

TEST(DateFinder, PatternsWithoutYearFollowTheReference) {
    // The year chosen is the latest that does not put the day after the reference: 10.1. stays in
    // 2024, 11.1. falls back to 2023.
    Date reference = at(2024, 1, 10, 15);
    expectCases(
        {
            {"10.1.", Calendar::Day{2024, 1, 10}},
            {"20.12.", Calendar::Day{2023, 12, 20}},
            {"11.1.", Calendar::Day{2023, 1, 11}},
            {"3 märz", Calendar::Day{2023, 3, 3}},
            {"3. Maerz", Calendar::Day{2023, 3, 3}},
            {"Mar 3", Calendar::Day{2023, 3, 3}},
            {"sept 14", Calendar::Day{2023, 9, 14}},
            {"jan 9th", Calendar::Day{2024, 1, 9}},
            {"3 mayo", std::nullopt},
            {"0. März", std::nullopt},
            {"45.3.", std::nullopt},
            {"5.13.", std::nullopt},
        },
        reference);
    // No 29 February in 2025, and the year before is not tried then.
    expectCases({{"29.2.", std::nullopt}}, at(2025, 6, 1));
}

TEST(DateFinder, OnlyTheFirstFourNonEmptyLinesCount) {
    Date reference = at(2024, 6, 1);
    // In the first row the earlier line wins although the later one holds an ISO date, so lines
    // rank above patterns.
    expectCases(
        {
            {"notes 1.2.2024\n2024-05-06", Calendar::Day{2024, 2, 1}},
            {"\n\n\nTitle\n5.3.2024", Calendar::Day{2024, 3, 5}},
            {"a\nb\nc\nd\n5.3.2024", std::nullopt},
            {"a\n   \nb\nc\n5.3.2024", std::nullopt},  // a line of spaces is a line
        },
        reference);
}

TEST(DateFinder, ReferenceDayBoundaryIsTakenInTheGivenZone) {
    // 23:30 UTC on 9 January is already 10 January in Berlin.
    Date reference = at(2024, 1, 10, 0) + std::chrono::minutes(30);
    auto found = DateFinder::date("10.1.", reference, zone);
    ASSERT_TRUE(found);
    EXPECT_EQ(Calendar::dayOf(*found, zone), (Calendar::Day{2024, 1, 10}));
    // In UTC the reference is still 9 January, so the tenth lies ahead and moves to 2023. In
    // Berlin it stays although its noon is later than the reference, as days are compared and not
    // instants.
    auto inUtc = DateFinder::date("10.1.", reference, "UTC");
    ASSERT_TRUE(inUtc);
    EXPECT_EQ(Calendar::dayOf(*inUtc, "UTC"), (Calendar::Day{2023, 1, 10}));
}

TEST(DateFinder, MonthTableHasThirtySevenNames) {
    EXPECT_EQ(DateFinder::months().size(), 37u);
    EXPECT_EQ(DateFinder::months().at("jänner"), 1);
    EXPECT_EQ(DateFinder::months().at("mär"), 3);
}

}  // namespace
}  // namespace tavrin
