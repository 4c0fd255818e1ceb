/*
 * Pins down how command-line words become numbers and options. The Numbers readers return an empty
 * optional for text they refuse, servePort builds on that to choose between an option and the
 * configured port, and Arguments removes what it recognises so that the remaining words are the
 * positional ones. Order therefore matters in the Arguments tests: each call sees the words left
 * by the calls before it.
 */
#include "cli/Arguments.h"
#include "cli/LongRunning.h"
#include "cli/Numbers.h"
#include "support/GermanLocale.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrin::cli {
namespace {

// The whole text must be a number: blanks, points and exponents are refused rather than cut off.
// Both int64 limits are accepted, and one step beyond either gives no value instead of wrapping or
// clamping.
TEST(Numbers, IntegersAreWholeSignedAsciiDecimals) {
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"three", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"\xd9\xa3", std::nullopt},      // ARABIC-INDIC DIGIT THREE
        {"\xef\xbc\x93", std::nullopt},  // FULLWIDTH DIGIT THREE
    };
    // The quotes in the message make blanks and the empty text visible when a case fails.
    for (const auto& [text, expected] : cases) EXPECT_EQ(Numbers::integer(text), expected) << '"' << text << '"';
}

// Any minus sign is refused, even in "-0", whose value would fit. 65535 is the last port accepted;
// 65536 gives no value rather than wrapping to 0.
TEST(Numbers, PortsAreUnsignedSixteenBit) {
    const std::vector<std::pair<std::string, std::optional<uint16_t>>> cases = {
        {"0", 0},
        {"8787", 8787},
        {"+8080", 8080},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"70000", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"80 ", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Numbers::port(text), expected) << '"' << text << '"';
}

// Hexadecimal floats are accepted: "0x1p-1" is 1 × 2^-1 = 0.5. "1e999" is too large for a double
// and is refused, as are infinity and nan when spelled out.
TEST(Numbers, ScalesAreFiniteDecimals) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"0.8", 0.8},
        {"2", 2.0},
        {"+1.5", 1.5},
        {"-0.5", -0.5},
        {".5", 0.5},
        {"1e-1", 0.1},
        {"0x1p-1", 0.5},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"", std::nullopt},
        {"0,8", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
        {"\xd9\xa1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Numbers::finite(text), expected) << '"' << text << '"';
}

TEST(Numbers, NoLocaleChangesTheReading) {
    // strtod under a German locale would read "0,8" and stop at the point of "0.8".
    test::GermanLocale german;
    // Without the locale in force the checks below would pass without proving anything.
    if (!german.active()) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    EXPECT_EQ(Numbers::finite("0.8"), 0.8);
    EXPECT_EQ(Numbers::finite("0,8"), std::nullopt);
    EXPECT_EQ(Numbers::finite("1e-1"), 0.1);
}

// The text is split at commas, and blanks around a piece are ignored, although Numbers::integer
// itself refuses them. "2, 1,x,,2" gives 2, 1, nothing for "x", nothing for the empty piece, and 2
// again. "1 2" is one piece and no number, so it yields nothing.
TEST(Numbers, PageListsKeepOrderAndRepeatsAndDropTheRest) {
    EXPECT_EQ(Numbers::pageList("2, 1,x,,2"), (std::vector<int64_t>{2, 1, 2}));
    EXPECT_EQ(Numbers::pageList("\t3\t, +4 ,-1"), (std::vector<int64_t>{3, 4, -1}));
    EXPECT_EQ(Numbers::pageList("x"), std::vector<int64_t>{});
    EXPECT_EQ(Numbers::pageList(""), std::vector<int64_t>{});
    EXPECT_EQ(Numbers::pageList(",,"), std::vector<int64_t>{});
    EXPECT_EQ(Numbers::pageList("1 2"), std::vector<int64_t>{});
}

// An unreadable option such as "abc" or "70000" falls back to the configured port instead of
// failing. The configured value is range-checked too: 70000 and -1 give no port, but only when no
// valid option comes first, so "1234" still wins over 70000.
TEST(ServePort, OptionFirstThenTheConfiguredPort) {
    EXPECT_EQ(servePort(std::string("9000"), 8787), 9000);
    EXPECT_EQ(servePort(std::string("+0"), 8787), 0);
    EXPECT_EQ(servePort(std::string("abc"), 8787), 8787);
    EXPECT_EQ(servePort(std::string("70000"), 8787), 8787);
    EXPECT_EQ(servePort(std::nullopt, 8787), 8787);
    EXPECT_EQ(servePort(std::nullopt, 70000), std::nullopt);
    EXPECT_EQ(servePort(std::nullopt, -1), std::nullopt);
    EXPECT_EQ(servePort(std::string("1234"), 70000), 1234);
}

// The flag goes before options are read, so "--pages --json 1" still gives --pages the value "1".
TEST(Arguments, JsonIsRemovedEverywhere) {
    Arguments args({"read", "Work", "--pages", "--json", "1", "--json"});
    EXPECT_TRUE(args.json());
    EXPECT_EQ(args.takeFirst(), "read");
    EXPECT_EQ(args.option("--pages"), "1");
    EXPECT_EQ(args.words(), std::vector<std::string>{"Work"});
}

// Taking an option removes the name and its value once; the second "--limit 7" stays among the
// words.
TEST(Arguments, OptionsTakeTheFirstOccurrenceOnly) {
    Arguments args({"a", "--limit", "5", "--limit", "7"});
    EXPECT_FALSE(args.json());
    EXPECT_EQ(args.option("--limit"), "5");
    EXPECT_EQ(args.words(), (std::vector<std::string>{"a", "--limit", "7"}));

    // A name at the very end has no value to take, so it is left in place and the result is the
    // same as for an absent option.
    Arguments trailing({"notes", "--limit"});
    EXPECT_EQ(trailing.option("--limit"), std::nullopt);
    EXPECT_EQ(trailing.words(), (std::vector<std::string>{"notes", "--limit"}));
    EXPECT_EQ(trailing.option("--missing"), std::nullopt);
}

// has only looks, while flag removes every occurrence at once, which is why the second call to
// flag returns false.
TEST(Arguments, FlagsAreRemovedWherePresent) {
    Arguments args({"Work", "--ai", "2", "--ai"});
    EXPECT_TRUE(args.has("--ai"));
    EXPECT_TRUE(args.flag("--ai"));
    EXPECT_EQ(args.words(), (std::vector<std::string>{"Work", "2"}));
    EXPECT_FALSE(args.flag("--ai"));
    Arguments none({});
    EXPECT_EQ(none.takeFirst(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::cli
