/*
 * Covers the parts that tools are built from: readers that take typed values out of call
 * arguments, builders that shape results, and the call wrapper that turns exceptions into error
 * results. Required readers throw Tool::ArgumentError, while optional ones return no value for a
 * missing or wrongly typed argument. Arguments and expected results are written as JSON text and
 * parsed, so comparisons ignore key order.
 */
#include "mcp/Tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace tavrin::mcp {
namespace {

JSONValue args(const char* json) {
    return JSONValue::parse(json);
}

// Catches ArgumentError alone, so any other exception escapes and fails the test. The fallback
// text cannot be mistaken for an expected message.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Tool::ArgumentError& error) {
        return error.what();
    }
    return "(no failure)";
}

TEST(Tool, RequiredTextMustBeANonEmptyString) {
    // Spaces count as text: the value is neither trimmed nor refused.
    EXPECT_EQ(Tool::required(args(R"({"notebook":"  "})"), "notebook"), "  ");
    EXPECT_EQ(Tool::required(args(R"({"notebook":"/Work/Plan"})"), "notebook"), "/Work/Plan");
    for (const char* given : {R"({"notebook":""})", R"({"notebook":5})", R"({"notebook":null})", R"({})",
                              R"(["notebook"])", R"("notebook")"})
        EXPECT_EQ(failureOf([&] { Tool::required(args(given), "notebook"); }), "Missing argument: notebook") << given;
}

TEST(Tool, PageIsATruncatedNumberWithinRange) {
    struct Case {
        const char* given;
        std::int64_t page;
    };
    // Truncation goes towards zero, so 2.9 gives 2 and -0.5 gives 0. Zero and negative numbers
    // pass, so a caller must still check that such a page exists.
    for (auto [given, page] :
         std::initializer_list<Case>{{R"({"page":2.9})", 2},
                                     {R"({"page":-0.5})", 0},
                                     {R"({"page":0})", 0},
                                     {R"({"page":-3})", -3},
                                     {R"({"page":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()}})
        EXPECT_EQ(Tool::page(args(given)), page) << given;
    // 9223372036854775808 is one more than the largest 64-bit signed integer. It must be refused
    // before conversion, because casting a double that is out of range is undefined in C++.
    for (const char* given : {R"({"page":"2"})", R"({"page":true})", R"({"page":null})", R"({})", R"([2])",
                              R"({"page":9223372036854775808})", R"({"page":1e300})", R"({"page":-1e19})"})
        EXPECT_EQ(failureOf([&] { Tool::page(args(given)); }), "Missing argument: page") << given;
    // JSON text cannot express NaN or infinity, so these objects are built directly.
    EXPECT_EQ(failureOf([&] { Tool::page(JSONValue::object({{"page", std::nan("")}})); }), "Missing argument: page");
    EXPECT_EQ(failureOf([&] { Tool::page(JSONValue::object({{"page", INFINITY}})); }), "Missing argument: page");
}

TEST(Tool, OptionalReadersTakeOnlyTheirOwnType) {
    auto given = args(R"({"folder":"/Work","limit":2.7,"flag":true,"pages":[3,"4",1.5,null,3,1e300],"bad":5})");
    EXPECT_EQ(Tool::optionalText(given, "folder"), "/Work");
    EXPECT_EQ(Tool::optionalText(given, "bad"), std::nullopt);
    EXPECT_EQ(Tool::optionalInt(given, "limit"), 2);
    EXPECT_EQ(Tool::optionalInt(given, "folder"), std::nullopt);
    EXPECT_EQ(Tool::optionalBool(given, "flag"), true);
    EXPECT_EQ(Tool::optionalBool(given, "bad"), std::nullopt);
    // Entries that are not usable numbers are skipped without an error: "4", null and 1e300 drop
    // out, 1.5 becomes 1, and the repeated 3 stays in its place.
    EXPECT_EQ(Tool::pageList(given), (std::vector<std::int64_t>{3, 1, 3}));
    // An empty list is a value of its own, distinct from the missing value that a wrong type
    // gives.
    EXPECT_EQ(Tool::pageList(args(R"({"pages":[]})")), std::vector<std::int64_t>{});
    EXPECT_EQ(Tool::pageList(args(R"({"pages":"1,2"})")), std::nullopt);
    EXPECT_EQ(Tool::optionalText(args(R"(["folder"])"), "folder"), std::nullopt);
}

TEST(Tool, CallTurnsEveryFailureIntoAnErrorResult) {
    // Offers three kinds of failure: an ArgumentError from the reader, a standard exception, and a
    // thrown int that no handler for std::exception would catch.
    Tool tool{"t", "T", "", JSONValue::emptyObject(), true, [](const JSONValue& a) -> JSONValue {
                  if (a.member("system"))
                      throw std::filesystem::filesystem_error("cannot open",
                                                              std::make_error_code(std::errc::permission_denied));
                  if (a.member("other")) throw 42;
                  return Tool::text(Tool::required(a, "query"));
              }};
    EXPECT_EQ(tool.call(args(R"({})")),
              args(R"({"content":[{"type":"text","text":"Missing argument: query"}],"isError":true})"));
    EXPECT_EQ(tool.call(args(R"({"query":"x"})")), args(R"({"content":[{"type":"text","text":"x"}]})"));
    auto system = tool.call(args(R"({"system":1})"));
    // Searches for a part only, because the library decides what what() adds around the given
    // text.
    EXPECT_NE((*system.member("content")->asArray())[0].member("text")->asString()->find("cannot open"),
              std::string::npos);
    EXPECT_EQ(*tool.call(args(R"({"other":1})")).member("isError"), JSONValue(true));
}

TEST(Tool, DefinitionAnnouncesTheReadOnlyHint) {
    // The null handler is enough, since describing a tool does not run it.
    Tool changing{"vocabulary",   "Personal vocabulary",
                  "Edits words.", JSONValue::object({{"type", "object"}, {"properties", JSONValue::emptyObject()}}),
                  false,          nullptr};
    EXPECT_EQ(changing.definition(),
              args(R"({"name":"vocabulary","title":"Personal vocabulary","description":"Edits words.",
        "inputSchema":{"type":"object","properties":{}},"annotations":{"readOnlyHint":false,"openWorldHint":true}})"));
    // Compares addresses: repeated calls must return the same object, not equal copies.
    EXPECT_EQ(&Tool::notebookArgument(), &Tool::notebookArgument());
    EXPECT_EQ(Tool::notebookArgument(),
              args(R"({"type":"string","description":"Notebook id, full path such as \"/Work/Meeting\", or name."})"));
}

struct Item {
    std::string id;
    std::optional<std::string> when;
};
// Must live in the namespace of Item, where nlohmann finds it by argument-dependent lookup. An
// unset time leaves its key out instead of writing null.
void to_json(nlohmann::json& json, const Item& item) {
    json = {{"id", item.id}};
    if (item.when) json["when"] = *item.when;
}

// With a key the value is wrapped, so an empty list becomes {"items": []}; without one the object
// itself is the structured content. The text is the same data, indented by two spaces.
TEST(Tool, JsonResultCarriesPrettyTextAndStructuredContent) {
    auto empty = Tool::json(std::vector<Item>{}, "items");
    EXPECT_EQ(empty,
              args(R"({"content":[{"type":"text","text":"{\n  \"items\": []\n}"}],"structuredContent":{"items":[]}})"));
    auto one = Tool::json(Item{"a/b", "2026-01-05T14:03:00Z"});
    EXPECT_EQ(*(*one.member("content")->asArray())[0].member("text")->asString(),
              "{\n  \"id\": \"a/b\",\n  \"when\": \"2026-01-05T14:03:00Z\"\n}");
    EXPECT_EQ(Tool::text("hi"), args(R"({"content":[{"type":"text","text":"hi"}]})"));
    // Plain text must leave isError and structuredContent out entirely, so one key remains.
    EXPECT_EQ(Tool::text("hi").asObject()->size(), 1u);
    EXPECT_THROW(Tool::jsonValue(JSONValue(std::nan(""))), JSONValue::EncodeError);
}

}  // namespace
}  // namespace tavrin::mcp
