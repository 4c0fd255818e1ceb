/*
 * Pins the exact text the JSON writer produces and the input the parser refuses. Writing sorts
 * keys, uses fixed number forms and repairs broken UTF-8; parsing rejects malformed, badly encoded
 * or too deeply nested text. The bounded parse keeps those checks and also shortens arrays.
 */
#include "core/util/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tavrin {
namespace {

TEST(Json, PrettySortedWithChosenSlashes) {
    // The byte FF is never valid UTF-8, so the writer must put U+FFFD (EF BF BD) in its place.
    nlohmann::json value = {{"b", "a/b"}, {"a", {1, 2}}, {"bad", "x\xff"}};
    EXPECT_EQ(Json::compact(value), "{\"a\":[1,2],\"b\":\"a/b\",\"bad\":\"x\xEF\xBF\xBD\"}");
    EXPECT_EQ(Json::compact(value, Json::Slashes::escaped), "{\"a\":[1,2],\"b\":\"a\\/b\",\"bad\":\"x\xEF\xBF\xBD\"}");
    EXPECT_NE(Json::pretty(value).find("\n  \"a\": ["), std::string::npos);
}

TEST(Json, WritesTheExactBytesOfEveryNumberAndTextForm) {
    using nlohmann::json;
    struct Case {
        json value;
        const char* compact;
    };
    // Whole doubles lose their ".0", negative zero loses its sign, and 1e15 takes the exponent
    // form while 999999999999999 keeps its digits. Keys sort by byte, so "B" comes before "a".
    for (const auto& [value, text] : std::initializer_list<Case>{
             {json(3), "3"},
             {json(9007199254740993), "9007199254740993"},  // integers stay exact beyond 2^53
             {json(18446744073709551615u), "18446744073709551615"},
             {json(1.0), "1"},
             {json(-0.0), "0"},
             {json(999999999999999.0), "999999999999999"},
             {json(1e15), "1e+15"},
             {json(2.5), "2.5"},
             {json(0.1), "0.1"},
             {json("tab\t\x7f\x1f"), "\"tab\\t\x7f\\u001f\""},
             {json::object({{"\xff", true}}), "{\"\xEF\xBF\xBD\":true}"},
             {json::object({{"b", json::array()}, {"a", json::object()}, {"B", nullptr}}),
              R"({"B":null,"a":{},"b":[]})"},
         })
        EXPECT_EQ(Json::compact(value), text) << text;
    EXPECT_EQ(Json::pretty(json::object({{"k", {1, json::object()}}, {"e", json::array()}})),
              "{\n  \"e\": [],\n  \"k\": [\n    1,\n    {}\n  ]\n}");
    EXPECT_THROW(Json::compact(json::array({std::nan("")})), Json::EncodeError);
}

TEST(Json, ParseRejectsBrokenAndDeepInput) {
    EXPECT_TRUE(Json::parse(R"({"a":"\/"})"));
    EXPECT_EQ((*Json::parse(R"({"a":"\/"})"))["a"], "/");
    EXPECT_FALSE(Json::parse("{"));
    EXPECT_FALSE(Json::parse("\"\xff\""));
    // Must be refused without exhausting the stack.
    EXPECT_FALSE(Json::parse(std::string(100000, '[')));
    auto nested = [](size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    // The limit is inclusive: maxDepth levels pass and one more fails.
    EXPECT_TRUE(Json::parse(nested(Json::maxDepth, "1")));
    EXPECT_FALSE(Json::parse(nested(Json::maxDepth + 1, "1")));
    // Counting the three brackets in the text would give maxDepth + 2. The escaped quote checks
    // that the text is not taken to end early.
    EXPECT_TRUE(Json::parse(nested(Json::maxDepth - 1, R"("\"[[[")")));  // brackets inside texts do not count
}

TEST(Json, BoundedParseKeepsTheFirstElementsOfEveryArray) {
    struct Case {
        std::string text, kept;
    };
    const std::vector<Case> cases{
        {R"([1,2,3,4])", R"([1,2,3])"},
        {R"({"a":{"pages":[{"id":1},{"id":2},{"id":3},{"id":4}]},"b":[[1,2,3,4],[5]]})",
         R"({"a":{"pages":[{"id":1},{"id":2},{"id":3}]},"b":[[1,2,3],[5]]})"},
        {R"({"a":1,"b":2,"c":3,"d":4})", R"({"a":1,"b":2,"c":3,"d":4})"},  // objects are not cut
        {R"([[1],[2],[3],[4,5,6,7]])", R"([[1],[2],[3]])"},
        {R"("text")", R"("text")"},
    };
    for (const auto& c : cases) {
        // Each array is cut on its own at its own level: [[1],[2],[3],[4,5,6,7]] loses its fourth
        // element whole.
        auto value = Json::parseBounded(c.text, 3);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(Json::compact(*value), c.kept) << c.text;
    }
    // Two elements are within the bound, so this fails for the missing bracket alone.
    EXPECT_FALSE(Json::parseBounded("[1,2", 3));
    EXPECT_FALSE(Json::parseBounded(std::string(Json::maxDepth + 1, '[') + std::string(Json::maxDepth + 1, ']'), 3));
}

}  // namespace
}  // namespace tavrin
