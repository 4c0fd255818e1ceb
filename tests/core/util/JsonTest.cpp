#include "core/util/Json.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Json, PrettySortedWithChosenSlashes) {
    nlohmann::json value = {{"b", "a/b"}, {"a", {1, 2}}, {"bad", "x\xff"}};
    EXPECT_EQ(Json::compact(value), "{\"a\":[1,2],\"b\":\"a/b\",\"bad\":\"x\xEF\xBF\xBD\"}");
    EXPECT_EQ(Json::compact(value, Json::Slashes::escaped), "{\"a\":[1,2],\"b\":\"a\\/b\",\"bad\":\"x\xEF\xBF\xBD\"}");
    EXPECT_NE(Json::pretty(value).find("\n  \"a\": ["), std::string::npos);
}

TEST(Json, ParseRejectsBrokenAndDeepInput) {
    EXPECT_TRUE(Json::parse(R"({"a":"\/"})"));
    EXPECT_EQ((*Json::parse(R"({"a":"\/"})"))["a"], "/");
    EXPECT_FALSE(Json::parse("{"));
    EXPECT_FALSE(Json::parse("\"\xff\""));
    EXPECT_FALSE(Json::parse(std::string(100000, '[')));
    EXPECT_TRUE(Json::parse("[[[1]]]", 3));
    EXPECT_FALSE(Json::parse("[[[[1]]]]", 3));
    EXPECT_TRUE(Json::parse(R"(["[[[[[["])", 2));
}

}  // namespace
}  // namespace tavrin
