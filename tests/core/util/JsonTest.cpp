#include "core/util/Json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrin {
namespace {

TEST(Json, PrettySortedWithChosenSlashes) {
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
    EXPECT_FALSE(Json::parse(std::string(100000, '[')));
    auto nested = [](size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    EXPECT_TRUE(Json::parse(nested(Json::maxDepth, "1")));
    EXPECT_FALSE(Json::parse(nested(Json::maxDepth + 1, "1")));
    EXPECT_TRUE(Json::parse(nested(Json::maxDepth - 1, R"("\"[[[")")));  // brackets inside texts do not count
}

}  // namespace
}  // namespace tavrin
