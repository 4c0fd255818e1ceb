#pragma once
// JSON coding shared by every file and message the system writes.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::Json {

// Whether "/" inside texts is written as "\/" (the settings file) or left alone
// (command output, tool results, Claude Desktop's file).
enum class Slashes { escaped, plain };

// Pretty-printed (two spaces) with the keys of every object in lexicographic order.
// Invalid UTF-8 inside texts is replaced with U+FFFD; this never throws.
std::string pretty(const nlohmann::json& value, Slashes slashes = Slashes::plain);

// The same on one line without spaces.
std::string compact(const nlohmann::json& value, Slashes slashes = Slashes::plain);

// Parses one JSON document. Absent when the text is not JSON, holds invalid UTF-8, or nests
// deeper than `maxDepth` arrays and objects (which keeps hostile input off the stack).
std::optional<nlohmann::json> parse(std::string_view text, size_t maxDepth = 256);

// The same, keeping only the first `maxElements` elements of every array: the rest are
// dropped one by one as they are read, so a document declaring millions of them costs no
// more memory than `maxElements` would.
std::optional<nlohmann::json> parseBounded(std::string_view text, size_t maxElements, size_t maxDepth = 256);

// The member `key` of an object, or null when `object` is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);

// A JSON number as a 64-bit signed integer: an integer in range, or a float with no
// fractional part in range. Absent for anything else.
std::optional<int64_t> int64Value(const nlohmann::json& value);

// Reads a document of the form {"<key>": {name: value, ...}}, each value through `read`
// (which answers an optional). Absent when the text is not such a document or any value
// fails to read.
template <class Value, class Read>
std::optional<std::map<std::string, Value>> namedObjects(std::string_view text, std::string_view key, Read read) {
    auto document = parse(text);
    if (!document) return std::nullopt;
    const auto& members = member(*document, key);
    if (!members.is_object()) return std::nullopt;
    std::map<std::string, Value> result;
    for (const auto& [name, value] : members.items()) {
        std::optional<Value> item = read(value);
        if (!item) return std::nullopt;
        result.emplace(name, std::move(*item));
    }
    return result;
}

}  // namespace tavrin::Json
