#include "core/util/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        auto value = Json::parseBounded(c.text, 3);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(Json::compact(*value), c.kept) << c.text;
    }
    EXPECT_FALSE(Json::parseBounded("[1,2", 3));
    EXPECT_FALSE(Json::parseBounded("[[[[1]]]]", 3, 3));
}

}  // namespace
}  // namespace tavrin
