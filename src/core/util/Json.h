#pragma once
// The system's one JSON reader and writer: every file, command output and MCP message is
// read by `parse` and written by `pretty` or `compact`.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::Json {

// Whether "/" inside texts is written as "\/" (the settings file, the page-text cache, the
// corrections) or left alone (command output, tool results, Claude Desktop's file).
enum class Slashes { escaped, plain };

// A number that JSON cannot carry (NaN or an infinity) was to be written.
struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Arrays and objects nested deeper than this are refused by `parse`, which keeps hostile
// input off the stack of every recursive walk of a parsed value.
inline constexpr size_t maxDepth = 512;

// The writer's byte rules, driven one value at a time; `pretty` and `compact` walk a
// nlohmann::json with it, and the MCP server's JSONValue walks its own tree with it, so both
// write the same bytes. Object members must be given in lexicographic key order.
class Writer {
public:
    Writer(bool pretty, Slashes slashes) : pretty_(pretty), escapeSlashes_(slashes == Slashes::escaped) {}

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void integer(std::uint64_t value);
    // Throws EncodeError for a NaN or an infinity.
    void number(double value);
    void string(std::string_view text);
    void beginArray();
    void endArray();
    void beginObject();
    void key(std::string_view name);
    void endObject();

    std::string take() { return std::move(out_); }

private:
    struct Level {
        bool isObject;
        bool empty = true;
    };
    bool pretty_;
    bool escapeSlashes_;
    std::string out_;
    std::vector<Level> levels_;

    void beforeValue();
    void newline(size_t depth);
    void open(char bracket, bool isObject);
    void close(char bracket);
    void escaped(std::string_view text);
};

// Pretty-printed (two spaces, one member or element per line) with the keys of every object
// in lexicographic order. Integers are written as such; a float that equals an integer below
// 1e15 in magnitude is written without fraction or exponent, any other float in the shortest
// form that reads back the same. Invalid UTF-8 inside texts and keys is written as U+FFFD.
// Throws EncodeError for a NaN or an infinity.
std::string pretty(const nlohmann::json& value, Slashes slashes = Slashes::plain);

// The same on one line without spaces.
std::string compact(const nlohmann::json& value, Slashes slashes = Slashes::plain);

// Parses exactly one JSON document (surrounding whitespace allowed). Absent when the text is
// not JSON, holds invalid UTF-8, or nests deeper than `maxDepth`.
std::optional<nlohmann::json> parse(std::string_view text);

// The same reader for trees other than nlohmann::json (the MCP server's JSONValue): the same
// depth limit and UTF-8 rule, the values handed to `handler` as they are read. False when
// `parse` would give absent.
bool parse(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler);

// The same, keeping only the first `maxElements` elements of every array: the rest are
// dropped one by one as they are read, so a document declaring millions of them costs no
// more memory than `maxElements` would.
std::optional<nlohmann::json> parseBounded(std::string_view text, size_t maxElements);

// The member `key` of an object, or null when `object` is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);

// A JSON number as a 64-bit signed integer: an integer in range, or a float with no
// fractional part in range. Absent for anything else.
std::optional<int64_t> int64Value(const nlohmann::json& value);

// Reads a document of the form {"<key>": {name: value, ...}}, each value by its from_json.
// Absent when the text is not such a document or any value fails to decode (its from_json
// throws a std::runtime_error such as RecordJson::DecodeError, or a nlohmann::json error).
template <class Value>
std::optional<std::map<std::string, Value>> namedObjects(std::string_view text, std::string_view key) {
    auto document = parse(text);
    if (!document) return std::nullopt;
    const auto& members = member(*document, key);
    if (!members.is_object()) return std::nullopt;
    std::map<std::string, Value> result;
    try {
        for (const auto& [name, value] : members.items()) result.emplace(name, value.template get<Value>());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    return result;
}

}  // namespace tavrin::Json
