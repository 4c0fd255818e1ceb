/*
 * Pins down the JSON value type: what parses, what each accessor returns, how numbers and strings
 * are written, and when two values are equal. Text goes in through parse, which throws, or
 * tryParse, which returns an empty optional, and comes back out through encoded. Many cases make
 * the round trip, so a change to either side shows up here. The last test adds the path from a C++
 * record through nlohmann's to_json into a value.
 */
#include "mcp/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin::mcp {
namespace {

using Kind = JSONValue::Kind;

TEST(JSONValue, DecodesEachCaseInOrder) {
    auto value = JSONValue::parse(R"([1, "a", null, {"k": false}, true, 1.0, -0.5])");
    ASSERT_NE(value.asArray(), nullptr);
    const auto& items = *value.asArray();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].kind(), Kind::number);
    EXPECT_EQ(items[1].kind(), Kind::string);
    EXPECT_EQ(items[2].kind(), Kind::null);
    // An empty optional does not equal false, so this also proves that the member was decoded as a
    // boolean.
    EXPECT_EQ(items[3].member("k")->asBool(), false);
    EXPECT_EQ(items[4].kind(), Kind::boolean);
    EXPECT_EQ(items[0], items[5]);  // 1 and 1.0 are one value
    EXPECT_EQ(items[6].asNumber(), -0.5);
}

TEST(JSONValue, RefusesWhatIsNotOneJsonValue) {
    // Covers empty and cut-off text, content after the first value, and a string that is not valid
    // UTF-8.
    for (const char* text : {"", "nul", "[1,", "{\"a\"}", "1 2", "'x'", "{\"a\":1}}", "\"\xff\""})
        EXPECT_FALSE(JSONValue::tryParse(text).has_value()) << text;
    EXPECT_THROW(JSONValue::parse("[1,"), JSONValue::ParseError);
    EXPECT_TRUE(JSONValue::tryParse("  {\"a\": 1}\r\n").has_value());
}

TEST(JSONValue, DeepNestingIsAParseErrorNotACrash) {
    std::string deep(100000, '[');
    // The brackets balance, so depth is the sole ground for refusal. Nesting of exactly maxDepth
    // is still accepted.
    EXPECT_FALSE(JSONValue::tryParse(deep + std::string(100000, ']')).has_value());
    std::string ok(JSONValue::maxDepth, '[');
    EXPECT_TRUE(JSONValue::tryParse(ok + std::string(JSONValue::maxDepth, ']')).has_value());
}

// No accessor converts: the string "2" is not an integer and the number 1 is not true. Pointer
// accessors signal a mismatch with null, the others with an empty optional.
TEST(JSONValue, AccessorsGiveOnlyTheirOwnCase) {
    auto one = JSONValue(1);
    EXPECT_FALSE(one.asBool().has_value());
    EXPECT_EQ(one.asString(), nullptr);
    EXPECT_FALSE(JSONValue("true").asBool().has_value());
    EXPECT_FALSE(JSONValue("2").asInt().has_value());
    EXPECT_EQ(JSONValue::array({1}).member("k"), nullptr);
    EXPECT_EQ(JSONValue("k").member("k"), nullptr);
    EXPECT_EQ(JSONValue().member("k"), nullptr);
    auto withNull = JSONValue::parse(R"({"k": null})");
    // A key holding null gives a pointer to a null value, while a missing key gives a null
    // pointer. Callers can tell the two apart.
    ASSERT_NE(withNull.member("k"), nullptr);
    EXPECT_TRUE(withNull.member("k")->isNull());
}

TEST(JSONValue, IntTruncatesTowardZeroWithinTheSignedRange) {
    struct Case {
        double number;
        std::optional<std::int64_t> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The range is lopsided: the lowest value, minus 2 to the 63rd, is exact as a double and fits,
    // while plus 2 to the 63rd is one past the maximum and gives nothing. The check has to come
    // before the cast, which is undefined for values out of range.
    for (auto [number, expected] : std::initializer_list<Case>{
             {2.9, 2},
             {-2.9, -2},
             {-0.5, 0},
             {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
             {9223372036854775808.0, std::nullopt},
             {1e300, std::nullopt},
             {-1e300, std::nullopt},
             {inf, std::nullopt},
             {-inf, std::nullopt},
             {std::nan(""), std::nullopt},
         })
        EXPECT_EQ(JSONValue(number).asInt(), expected) << number;
    EXPECT_FALSE(JSONValue::tryParse("1e400").has_value());  // beyond the float range
}

TEST(JSONValue, EncodesIntegralNumbersWithoutFraction) {
    struct Case {
        double number;
        const char* text;
    };
    // Whole numbers below 1e15 in magnitude are written as plain digits, and negative zero loses
    // its sign.
    for (auto [number, text] : std::initializer_list<Case>{
             {3.0, "3"},
             {-0.0, "0"},
             {999999999999999.0, "999999999999999"},
             {-999999999999999.0, "-999999999999999"},
             {2.5, "2.5"},
             {-7.5, "-7.5"},
         })
        EXPECT_EQ(JSONValue(number).encoded(), text) << number;
    // From 1e15 upwards a whole number keeps a point or an exponent, so 999999999999999 is plain
    // digits and 1e15 is not. Either form must parse back to the same double.
    for (double number : {1e15, 1e16, 0.1, 123456.789, 1e-7}) {
        auto text = JSONValue(number).encoded();
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
        EXPECT_EQ(*JSONValue::parse(text).asNumber(), number) << text;
    }
    // The first literal is 2 to the 53rd plus 1, which a double rounds to 9007199254740992; the
    // others are the lowest finite double and the smallest positive one.
    for (double number : {9007199254740993.0, -1.7976931348623157e308, 5e-324})
        EXPECT_EQ(*JSONValue::parse(JSONValue(number).encoded()).asNumber(), number);
    EXPECT_EQ(JSONValue::parse("1.0").encoded(), "1");
}

TEST(JSONValue, NonFiniteNumbersFailToEncode) {
    EXPECT_THROW(JSONValue(std::nan("")).encoded(), JSONValue::EncodeError);
    // The bad number sits inside an array, so the failure has to come out of nested values too.
    EXPECT_THROW(JSONValue::array({JSONValue(std::numeric_limits<double>::infinity())}).encoded(),
                 JSONValue::EncodeError);
}

TEST(JSONValue, WritesSortedKeysEscapesAndPrettyForm) {
    auto value =
        JSONValue::object({{"b", JSONValue::array({})}, {"a", "x/y\"\n\x01"}, {"c", JSONValue::emptyObject()}});
    EXPECT_EQ(value.encoded(), R"({"a":"x/y\"\n\u0001","b":[],"c":{}})");
    EXPECT_EQ(value.encoded({.pretty = false, .escapeSlashes = true}), R"({"a":"x\/y\"\n\u0001","b":[],"c":{}})");
    EXPECT_EQ(JSONValue::object({{"k", JSONValue::array({1, true})}}).encoded({.pretty = true, .escapeSlashes = false}),
              "{\n  \"k\": [\n    1,\n    true\n  ]\n}");
    EXPECT_EQ(JSONValue("é ✓").encoded(), "\"é ✓\"");
    // Writing is more lenient than parsing: an invalid byte becomes U+FFFD here, whereas tryParse
    // refuses it.
    EXPECT_EQ(JSONValue(std::string("a\xff")).encoded(), "\"a\xEF\xBF\xBD\"");
}

TEST(JSONValue, PrettyFormMatchesTheSharedJsonWriter) {
    auto text = R"({"z": [1, 2.5, {"y": null}], "a": {"b": "c/d", "e": []}, "m": {}})";
    auto value = JSONValue::parse(text);
    // Holds the pretty form to the library's own two-space output, including empty arrays and
    // objects kept on one line.
    EXPECT_EQ(value.encoded({.pretty = true, .escapeSlashes = false}), nlohmann::json::parse(text).dump(2));
}

TEST(JSONValue, EqualityFollowsTheValueModel) {
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue(nullptr), JSONValue(false));
    // The bytes differ, an "e" with a combining accent against a single code point, so string
    // equality cannot be a plain byte comparison.
    EXPECT_EQ(JSONValue("e\u0301"), JSONValue("\u00e9"));  // canonically equivalent
    EXPECT_EQ(JSONValue::parse(R"({"a":1,"b":[2,3]})"), JSONValue::parse(R"({"b":[2,3],"a":1})"));
    EXPECT_NE(JSONValue::parse("[2,3]"), JSONValue::parse("[3,2]"));
    EXPECT_NE(JSONValue::parse(R"({"a":1})"), JSONValue::parse(R"({"a":1,"b":2})"));
}

TEST(JSONValue, ObjectConstantKeepsTheLaterOfTwoKeys) {
    auto value = JSONValue::object({{"k", 1}, {"k", 2}});
    EXPECT_EQ(value, JSONValue::parse(R"({"k":2})"));
    // Parsing follows the same rule as building: the later of two equal keys wins.
    EXPECT_EQ(JSONValue::parse(R"({"k":1,"k":2})"), value);
}

struct Summary {
    std::string name;
    std::optional<std::string> folder;
    std::int64_t pages = 0;
};
// nlohmann finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Summary.
void to_json(nlohmann::json& json, const Summary& s) {
    json = {{"name", s.name}, {"pages", s.pages}};
    // An absent folder leaves the key out altogether; writing null instead would make the value
    // unequal to the one expected below.
    if (s.folder) json["folder"] = *s.folder;
}

TEST(JSONValue, FromRecordLeavesAbsentFieldsOut) {
    EXPECT_EQ(JSONValue::from(Summary{"Plan", std::nullopt, 12}), JSONValue::parse(R"({"name":"Plan","pages":12})"));
    EXPECT_EQ(JSONValue::from(std::vector<Summary>{{"A", "/W", 1}}),
              JSONValue::parse(R"([{"name":"A","folder":"/W","pages":1}])"));
    auto back = JSONValue::parse(R"({"a":[1,2.5,"x",null,true]})");
    EXPECT_EQ(JSONValue::fromJson(back.toJson()), back);
}

}  // namespace
}  // namespace tavrin::mcp
