/*
 * Describes a tool as JSON, runs its handler and supplies what handlers share. A handler takes its
 * values out of the arguments with the readers, which return nothing or throw ArgumentError, and
 * wraps its outcome with text() or jsonValue(). call() surrounds the handler and turns a thrown
 * exception into an ordinary result marked isError.
 */
#include "mcp/Tool.h"

namespace tavrin::mcp {

const JSONValue& Tool::notebookArgument() {
    static const JSONValue schema = JSONValue::object({
        {"type", "string"},
        {"description", "Notebook id, full path such as \"/Work/Meeting\", or name."},
    });
    return schema;
}

JSONValue Tool::definition() const {
    // openWorldHint is derived as the opposite of readOnly, so a tool cannot set the two apart.
    return JSONValue::object({
        {"name", name},
        {"title", title},
        {"description", description},
        {"inputSchema", schema},
        {"annotations", JSONValue::object({{"readOnlyHint", readOnly}, {"openWorldHint", !readOnly}})},
    });
}

JSONValue Tool::call(const JSONValue& arguments) const noexcept {
    std::string message;
    try {
        return run(arguments);
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        message = "The operation could not be completed.";
    }
    // Building the error result allocates as well, and an exception leaving this noexcept function
    // would end the process.
    try {
        return JSONValue::object({
            {"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", message}})})},
            {"isError", true},
        });
    } catch (...) {
        // Only memory exhaustion gets here; an empty result is still a valid answer.
        return JSONValue();
    }
}

JSONValue Tool::jsonValue(JSONValue value, std::optional<std::string> wrap) {
    // Wrapped before encoding, so the text and the structured content both show the outer key.
    if (wrap) value = JSONValue::object({{std::move(*wrap), std::move(value)}});
    // Encoded first, because the next line moves the value away.
    auto text = value.encoded({.pretty = true, .escapeSlashes = false});
    return Tool::text(std::move(text), std::move(value));
}

JSONValue Tool::text(std::string text, std::optional<JSONValue> structured) {
    auto result = JSONValue::object({
        {"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", std::move(text)}})})},
    });
    if (structured) result.set("structuredContent", std::move(*structured));
    return result;
}

std::string Tool::required(const JSONValue& arguments, std::string_view key) {
    // A value of another type and an empty string are reported just like an absent one.
    if (const auto* value = arguments.member(key))
        if (const auto* text = value->asString(); text && !text->empty()) return *text;
    throw ArgumentError("Missing argument: " + std::string(key));
}

std::int64_t Tool::page(const JSONValue& arguments) {
    // There is no range check here: zero and negative numbers are returned as they are.
    if (auto number = optionalInt(arguments, "page")) return *number;
    throw ArgumentError("Missing argument: page");
}

std::optional<std::string> Tool::optionalText(const JSONValue& arguments, std::string_view key) {
    if (const auto* value = arguments.member(key))
        if (const auto* text = value->asString()) return *text;
    return std::nullopt;
}

std::optional<std::int64_t> Tool::optionalInt(const JSONValue& arguments, std::string_view key) {
    if (const auto* value = arguments.member(key)) return value->asInt();
    return std::nullopt;
}

std::optional<bool> Tool::optionalBool(const JSONValue& arguments, std::string_view key) {
    if (const auto* value = arguments.member(key)) return value->asBool();
    return std::nullopt;
}

std::optional<std::vector<std::int64_t>> Tool::pageList(const JSONValue& arguments, std::string_view key) {
    const auto* value = arguments.member(key);
    const auto* elements = value ? value->asArray() : nullptr;
    if (!elements) return std::nullopt;
    // An array without usable numbers gives an empty list, which callers can tell from nullopt:
    // ["x", 3] becomes {3}, ["x"] becomes {}.
    std::vector<std::int64_t> pages;
    for (const auto& element : *elements)
        if (auto number = element.asInt()) pages.push_back(*number);
    return pages;
}

}  // namespace tavrin::mcp
