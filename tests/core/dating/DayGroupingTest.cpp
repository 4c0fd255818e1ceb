#include "core/dating/DayGrouping.h"
#include "core/util/Calendar.h"
#include "core/util/Date.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using DayGrouping::Day;
using DayGrouping::Page;

constexpr const char* berlin = "Europe/Berlin";

Date utc(const char* text) {
    return *IsoDate::parse(text);
}

Date noonIn(int year, int month, int day, const char* zone = berlin) {
    return *Calendar::noon(year, month, day, zone);
}

std::vector<int64_t> numbers(const Day& day) {
    std::vector<int64_t> result;
    for (const auto& page : day.pages) result.push_back(page.number);
    return result;
}

TEST(DayGrouping, NoInkedPagesMakeNoDays) {
    const Date reference = utc("2024-03-10T09:00:00Z");
    EXPECT_TRUE(DayGrouping::group({}, reference, berlin).empty());
    EXPECT_TRUE(DayGrouping::group({{1, "5.3.", reference, false}}, reference, berlin).empty());
}

TEST(DayGrouping, WrittenDatesCarryOverAndOpenDays) {
    const std::vector<Page> pages = {
        {1, "5.3.\nAgenda", utc("2024-03-10T09:00:00Z"), true}, {2, "no date here", utc("2024-03-12T09:00:00Z"), true},
        {3, "9.3.", utc("2024-03-12T09:00:00Z"), false},  // no ink: carries nothing
        {4, "more", utc("2024-03-12T10:00:00Z"), true},         {5, "12.3.\nPlan", utc("2024-03-12T11:00:00Z"), true},
    };
    const auto days = DayGrouping::group(pages, utc("2024-03-20T00:00:00Z"), berlin);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].date, noonIn(2024, 3, 5));
    EXPECT_TRUE(days[0].written);
    EXPECT_EQ(numbers(days[0]), (std::vector<int64_t>{1, 2, 4}));
    EXPECT_EQ(days[1].date, noonIn(2024, 3, 12));
    EXPECT_TRUE(days[1].written);
    EXPECT_EQ(days[1].pages, (std::vector<Page>{pages[4]}));
}

TEST(DayGrouping, ChangeTimesBeforeTheFirstWrittenDate) {
    const std::vector<Page> pages = {
        {1, "", utc("2024-03-01T07:00:00Z"), true},
        {2, "", utc("2024-03-01T19:00:00Z"), true},  // same Berlin day, later hour
        {3, "", utc("2024-03-02T08:00:00Z"), true},
        {4, "2.3.2024", utc("2024-03-09T08:00:00Z"), true},    // written for the day page 3 opened
        {5, "2024-02-20", utc("2024-03-09T08:00:00Z"), true},  // earlier than every day so far
        {6, "", std::nullopt, true},                           // no change time: carried date
    };
    const auto days = DayGrouping::group(pages, utc("2024-03-15T12:00:00Z"), berlin);
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].date, noonIn(2024, 2, 20));
    EXPECT_EQ(numbers(days[0]), (std::vector<int64_t>{5, 6}));
    EXPECT_TRUE(days[0].written);
    EXPECT_EQ(days[1].date, noonIn(2024, 3, 1));
    EXPECT_EQ(numbers(days[1]), (std::vector<int64_t>{1, 2}));
    EXPECT_FALSE(days[1].written);
    EXPECT_EQ(days[2].date, noonIn(2024, 3, 2));
    EXPECT_EQ(numbers(days[2]), (std::vector<int64_t>{3, 4}));
    EXPECT_TRUE(days[2].written);  // became written when page 4 joined it
}

TEST(DayGrouping, ReferenceStandsInForAMissingChangeTime) {
    // The reference gives both the day and the year of a date written without one.
    const Date reference = utc("2023-06-10T10:00:00Z");
    auto undated = DayGrouping::group({{1, "", std::nullopt, true}}, reference, berlin);
    ASSERT_EQ(undated.size(), 1u);
    EXPECT_EQ(undated[0].date, noonIn(2023, 6, 10));
    EXPECT_FALSE(undated[0].written);
    auto dated = DayGrouping::group({{1, "1.6.", std::nullopt, true}}, reference, berlin);
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(dated[0].date, noonIn(2023, 6, 1));
}

TEST(DayGrouping, DaysFollowTheTimeZone) {
    // 23:30 UTC is still 5 March in London but already 6 March in Berlin, and 5 March
    // afternoon in New York.
    const std::vector<Page> pages = {{1, "", utc("2024-03-05T23:30:00Z"), true}};
    struct Case {
        const char* zone;
        int day;
    };
    for (const auto& c : {Case{"Europe/London", 5}, Case{"Europe/Berlin", 6}, Case{"America/New_York", 5}}) {
        const auto days = DayGrouping::group(pages, utc("2024-04-01T00:00:00Z"), c.zone);
        ASSERT_EQ(days.size(), 1u) << c.zone;
        EXPECT_EQ(days[0].date, noonIn(2024, 3, c.day, c.zone)) << c.zone;
        EXPECT_EQ(Calendar::dayOf(days[0].date, c.zone), (Calendar::Day{2024, 3, c.day})) << c.zone;
    }
}

TEST(DayGrouping, DaylightSavingDayWithoutMidnight) {
    // In São Paulo clocks went from 00:00 straight to 01:00 on 4 November 2018 (-03 to -02).
    constexpr const char* saoPaulo = "America/Sao_Paulo";
    const std::vector<Page> pages = {
        {1, "", utc("2018-11-04T03:30:00Z"), true},  // 01:30 -02, the first half hour of the day
        {2, "", utc("2018-11-04T02:59:00Z"), true},  // 23:59 -03 on 3 November
        {3, "", utc("2018-11-05T01:59:00Z"), true},  // 23:59 -02 on 4 November
        {4, "4.11.", utc("2018-11-20T12:00:00Z"), true},
    };
    const auto days = DayGrouping::group(pages, utc("2018-12-01T00:00:00Z"), saoPaulo);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].date, utc("2018-11-03T15:00:00Z"));  // 12:00 -03
    EXPECT_EQ(numbers(days[0]), (std::vector<int64_t>{2}));
    EXPECT_EQ(days[1].date, utc("2018-11-04T14:00:00Z"));  // 12:00 -02
    EXPECT_EQ(numbers(days[1]), (std::vector<int64_t>{1, 3, 4}));
    EXPECT_TRUE(days[1].written);
    EXPECT_FALSE(days[0].written);
}

TEST(DayGrouping, NoonOnDaysThatChangeTheClock) {
    // A day that loses its midnight hour, and one whose 02:00 to 03:00 occurs twice.
    EXPECT_EQ(Calendar::noonOf(utc("2018-11-04T03:00:00Z"), "America/Sao_Paulo"), utc("2018-11-04T14:00:00Z"));
    EXPECT_EQ(Calendar::noonOf(utc("2024-10-27T00:30:00Z"), berlin), utc("2024-10-27T11:00:00Z"));
    // Lord Howe Island moves its clocks by half an hour at 02:00; noon stays 12:00.
    EXPECT_EQ(Calendar::noonOf(utc("2024-10-06T12:00:00Z"), "Australia/Lord_Howe"), utc("2024-10-06T01:00:00Z"));
}

}  // namespace
}  // namespace tavrin
