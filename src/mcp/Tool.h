#pragma once
// The MCP tool record: identity, help texts, argument schema, read-only hint and handler,
// with the readers of arguments and the result builders that every handler shares.
#include "mcp/JSONValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::mcp {

struct Tool {
    // Takes the call's arguments and returns the whole "tools/call" result, or throws.
    using Handler = std::function<JSONValue(const JSONValue& arguments)>;

    std::string name;
    std::string title;
    std::string description;
    JSONValue schema;
    bool readOnly = true;
    Handler run;

    // A missing or unusable argument; what() is the message the client sees.
    struct ArgumentError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // The schema of every argument named "notebook"; one shared value per process.
    static const JSONValue& notebookArgument();

    // The tool's entry in the "tools/list" answer.
    JSONValue definition() const;

    // Runs the handler; a failure becomes an error result carrying the error's message.
    JSONValue call(const JSONValue& arguments) const noexcept;

    // The record as pretty JSON text (sorted keys, plain slashes) plus the same value as
    // structured content; with `wrap`, the value is put under that one key first.
    template <class Record>
    static JSONValue json(const Record& record, std::optional<std::string> wrap = std::nullopt) {
        return jsonValue(JSONValue::from(record), std::move(wrap));
    }
    static JSONValue jsonValue(JSONValue value, std::optional<std::string> wrap = std::nullopt);

    // {"content": [{"type": "text", "text": text}]} plus "structuredContent" when given.
    static JSONValue text(std::string text, std::optional<JSONValue> structured = std::nullopt);

    // A non-empty string argument (not trimmed); else ArgumentError "Missing argument: <key>".
    static std::string required(const JSONValue& arguments, std::string_view key);
    // The "page" number truncated toward zero; else ArgumentError "Missing argument: page"
    // (also for numbers that are not finite or lie outside the 64-bit range).
    static std::int64_t page(const JSONValue& arguments);

    // Optional arguments: absent unless of the right JSON type.
    static std::optional<std::string> optionalText(const JSONValue& arguments, std::string_view key);
    static std::optional<std::int64_t> optionalInt(const JSONValue& arguments, std::string_view key);
    static std::optional<bool> optionalBool(const JSONValue& arguments, std::string_view key);
    // A list of page numbers: absent unless a JSON array; elements that are no usable number
    // are skipped, order and repeats kept.
    static std::optional<std::vector<std::int64_t>> pageList(const JSONValue& arguments,
                                                             std::string_view key = "pages");
};

}  // namespace tavrin::mcp
