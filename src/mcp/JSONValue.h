#pragma once
// The MCP server's in-memory form of any JSON document: six cases, numbers held as
// 64-bit floats, objects without member order. Read and written through the system's one
// JSON reader and writer (core/util/Json.h).
#include "core/util/Json.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin::mcp {

class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;

    enum class Kind { boolean, number, string, array, object, null };

    // The input is no single JSON value, or nests deeper than the limit.
    struct ParseError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // The value holds a number that JSON cannot carry (NaN or an infinity).
    using EncodeError = Json::EncodeError;

    struct WriteOptions {
        bool pretty = false;         // two-space indent, one member per line
        bool escapeSlashes = false;  // "/" written as "\/"
    };

    static constexpr size_t maxDepth = Json::maxDepth;

    JSONValue() : value_(nullptr) {}
    JSONValue(std::nullptr_t) : value_(nullptr) {}
    JSONValue(bool value) : value_(value) {}
    JSONValue(double value) : value_(value) {}
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) JSONValue(I value)
        : value_(static_cast<double>(value)) {}
    JSONValue(const char* text) : value_(std::string(text)) {}
    JSONValue(std::string text) : value_(std::move(text)) {}
    JSONValue(std::string_view text) : value_(std::string(text)) {}
    JSONValue(Array elements) : value_(std::move(elements)) {}
    JSONValue(Object members) : value_(std::move(members)) {}

    // Builders from constants; in `object`, a key given twice keeps its later value.
    static JSONValue array(std::initializer_list<JSONValue> elements) { return JSONValue(Array(elements)); }
    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members);
    static JSONValue emptyObject() { return JSONValue(Object{}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isObject() const { return kind() == Kind::object; }
    bool isNull() const { return kind() == Kind::null; }

    // The member under `key` of an object; null pointer when absent or this is no object.
    const JSONValue* member(std::string_view key) const;
    // Each gives its payload only for its own case: no conversions.
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    std::optional<double> asNumber() const;
    // The number truncated toward zero; absent unless finite and within the int64 range.
    std::optional<std::int64_t> asInt() const;
    std::optional<bool> asBool() const;
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Object* asObject() const { return std::get_if<Object>(&value_); }

    // Adds or replaces one member; turns a non-object into an empty object first.
    void set(std::string key, JSONValue value);

    // Numbers compare as floats (NaN equals nothing, 0 equals -0), texts by canonical
    // equivalence, objects as maps.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

    // Reads exactly one JSON document (surrounding whitespace allowed) with Json::parse.
    static JSONValue parse(std::string_view bytes);
    static std::optional<JSONValue> tryParse(std::string_view bytes) noexcept;

    // Written by Json::Writer, byte for byte as Json::pretty and Json::compact: keys in sorted order, integral numbers
    // below 1e15 in magnitude without fraction or exponent, NaN and infinities throw EncodeError, invalid UTF-8 inside
    // texts written as U+FFFD.
    std::string encoded(WriteOptions options) const;
    std::string encoded() const { return encoded(WriteOptions{false, false}); }

    // Conversion from and to nlohmann::json, which the records' JSON coding uses.
    static JSONValue fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    // Any record with a nlohmann to_json coding (field names as keys, absent optionals left
    // out, dates as ISO 8601 text).
    template <class Record>
    static JSONValue from(const Record& record) {
        nlohmann::json json = record;
        return fromJson(json);
    }

private:
    std::variant<bool, double, std::string, Array, Object, std::nullptr_t> value_;
};

}  // namespace tavrin::mcp
