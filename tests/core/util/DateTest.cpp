/*
 * Pins date conversion both ways: Unix seconds to a date and ISO text, and ISO text back to
 * seconds. The parse cases run through one table, where an entry without seconds means the text
 * must be refused.
 */
#include "core/util/Date.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrin {
namespace {

TEST(IsoDate, FormatsAndParses) {
    auto date = dateFromUnixSeconds(1709630100.75);
    ASSERT_TRUE(date);
    // The .75 is cut off, neither rounded up nor printed.
    EXPECT_EQ(IsoDate::format(*date), "2024-03-05T09:15:00Z");
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"2024-03-05T09:15:00Z", 1709630100},     {"2024-03-05T10:15:00+01:00", 1709630100},
        {"2024-03-05T09:15:00.5Z", 1709630100.5}, {"2024-02-30T09:15:00Z", std::nullopt},
        {"2024-03-05 09:15:00Z", std::nullopt},   {"2024-03-05T09:15:00", std::nullopt},
        {"2024-03-05T09:15:00Zx", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = IsoDate::parse(c.text);
        // Stops here on a mismatch, so *c.seconds is read below only when it holds a value.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(unixSeconds(*parsed), *c.seconds) << c.text;
        }
    }
    EXPECT_FALSE(dateFromUnixMilliseconds(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(dateFromUnixMilliseconds(std::nan("")));
    // Finite, but far beyond the range a date can hold.
    EXPECT_FALSE(dateFromUnixSeconds(1e300));
}

}  // namespace
}  // namespace tavrin
