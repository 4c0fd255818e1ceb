/*
 * Turns nlohmann::json trees into JSON text and text back into trees. For output, `write` walks a
 * tree recursively and drives a Writer, whose stack of open containers decides where commas, line
 * breaks and indentation go; texts are repaired to valid UTF-8 and escaped on the way. The three
 * readers scan the raw text for nesting depth before the library sees it, and bad JSON gives an
 * absent value or false. `member` and `int64Value` then take values out of a parsed tree,
 * answering null or absent where a value does not fit.
 */
#include "core/util/Json.h"

#include "core/util/Unicode.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavrin::Json {
namespace {

// Decodes each sequence to its code point, because the bit patterns of lead and continuation bytes
// alone would still admit overlong forms, surrogates and values above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // A set top bit means a non-ASCII byte among the eight; the ASCII bytes before it are
            // then stepped over singly below.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        // The eight-byte loop can stop exactly at the end of the text, where there is no byte left
        // to read.
        if (i >= n) break;
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        char32_t cp;
        if ((c & 0xE0) == 0xC0)
            length = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            length = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            length = 4, cp = c & 0x07;
        else
            return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + length > n) return false;
        for (size_t k = 1; k < length; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC, the
            // euro sign.
            cp = (cp << 6) | (d & 0x3F);
        }
        // C0 80 decodes to 0, which fits one byte, and is refused as overlong; ED A0 80 gives
        // 0xD800, a surrogate.
        if ((length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

void write(Writer& writer, const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            writer.null();
            break;
        case Type::boolean:
            writer.boolean(value.get<bool>());
            break;
        case Type::number_integer:
            writer.integer(value.get<std::int64_t>());
            break;
        // Kept apart from the signed case so that values above INT64_MAX keep their digits.
        case Type::number_unsigned:
            writer.integer(value.get<std::uint64_t>());
            break;
        case Type::number_float:
            writer.number(value.get<double>());
            break;
        case Type::string:
            writer.string(value.get_ref<const std::string&>());
            break;
        case Type::array:
            writer.beginArray();
            for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) write(writer, element);
            writer.endArray();
            break;
        case Type::object:
            // The object's map keeps its keys in lexicographic order.
            writer.beginObject();
            for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
                writer.key(key);
                write(writer, member);
            }
            writer.endObject();
            break;
        case Type::binary:
            throw EncodeError("Binary data cannot be written as JSON.");
    }
}

std::string written(const nlohmann::json& value, bool pretty, Slashes slashes) {
    Writer writer(pretty, slashes);
    write(writer, value);
    return writer.take();
}

// Counts brackets outside texts; the parser itself would build the whole tree first.
bool nestsTooDeep(std::string_view text) {
    size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // 512 open brackets pass; the 513th refuses the text.
            if (++depth > maxDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket with nothing open is not counted, since the unsigned depth would
            // wrap; the parser refuses such text later.
            --depth;
        }
    }
    return false;
}

}  // namespace

void Writer::newline(size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

// Inside an array each value but the first follows a comma; inside an object `key` did that.
void Writer::beforeValue() {
    // With no container open this is the document's top value, which takes neither comma nor
    // indentation.
    if (levels_.empty() || levels_.back().isObject) return;
    Level& level = levels_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    newline(levels_.size());
}

// The separator is written while the enclosing container is still on top of the stack; after the
// push, `beforeValue` would look at the new one.
void Writer::open(char bracket, bool isObject) {
    beforeValue();
    out_ += bracket;
    levels_.push_back(Level{isObject});
}

// Needs an open container. Popping before the line break indents the bracket like the line that
// opened it, and an empty container stays "[]" or "{}" even when pretty.
void Writer::close(char bracket) {
    bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) newline(levels_.size());
    out_ += bracket;
}

void Writer::beginArray() {
    open('[', false);
}
void Writer::endArray() {
    close(']');
}
void Writer::beginObject() {
    open('{', true);
}
void Writer::endObject() {
    close('}');
}

// The innermost open container must be an object, and one value must follow. Keys are written in
// the order given, with no sorting and no check for duplicates.
void Writer::key(std::string_view name) {
    Level& level = levels_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    newline(levels_.size());
    escaped(name);
    out_ += pretty_ ? ": " : ":";
}

void Writer::null() {
    beforeValue();
    out_ += "null";
}

void Writer::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void Writer::integer(std::int64_t value) {
    beforeValue();
    // The longest 64-bit values take 20 characters, sign included, so to_chars has room.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end.ptr);
}

void Writer::integer(std::uint64_t value) {
    beforeValue();
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end.ptr);
}

void Writer::number(double x) {
    // Checked before the separator, so a refused number adds nothing to the output.
    if (!std::isfinite(x)) throw EncodeError("A number that is not finite cannot be written as JSON.");
    // Whole doubles of this size convert to int64_t exactly: 3.0 is written as 3, while 2.5 and
    // 1e15 take the shortest form below. `integer` calls `beforeValue` itself, so calling it here
    // as well would write a second comma in an array.
    if (x == std::round(x) && std::fabs(x) < 1e15) {
        integer(static_cast<std::int64_t>(x));
        return;
    }
    beforeValue();
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, x);
    out_.append(buffer, end.ptr);
}

void Writer::string(std::string_view text) {
    beforeValue();
    escaped(text);
}

void Writer::escaped(std::string_view text) {
    // `text` may become a view of this string, which therefore has to live until the last append.
    std::string repaired;
    if (!isValidUtf8(text)) {
        repaired = Unicode::sanitized(text);
        text = repaired;
    }
    static constexpr char hex[] = "0123456789abcdef";
    static constexpr auto special = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 0x20; ++c) table[c] = true;
        table['"'] = table['\\'] = true;
        return table;
    }();
    out_ += '"';
    size_t plain = 0;  // start of the run of bytes that need no escape
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Without the cast, a byte such as 0xE2 would give a negative index where char is signed.
        // Bytes from 0x80 up are copied as they are.
        if (!special[static_cast<unsigned char>(c)] && !(c == '/' && escapeSlashes_)) continue;
        // For a"b the quote at index 1 first flushes "a", then `plain` moves to 2, and the append
        // after the loop copies "b".
        out_.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '/':
                out_ += "\\/";
                break;
            default:
                out_ += "\\u00";
                out_ += hex[(c >> 4) & 0xF];
                out_ += hex[c & 0xF];
        }
    }
    out_.append(text, plain, text.size() - plain);
    out_ += '"';
}

std::string pretty(const nlohmann::json& value, Slashes slashes) {
    return written(value, true, slashes);
}

std::string compact(const nlohmann::json& value, Slashes slashes) {
    return written(value, false, slashes);
}

std::optional<nlohmann::json> parse(std::string_view text) {
    if (nestsTooDeep(text)) return std::nullopt;
    // With exceptions turned off, a syntax error comes back as a discarded value.
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

bool parse(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler) {
    if (nestsTooDeep(text)) return false;
    // The last argument makes the library refuse anything but whitespace after the document. A
    // handler method that returns false also ends the reading with false.
    return nlohmann::json::sax_parse(text.begin(), text.end(), &handler, nlohmann::json::input_format_t::json, true);
}

std::optional<nlohmann::json> parseBounded(std::string_view text, size_t maxElements) {
    if (nestsTooDeep(text)) return std::nullopt;
    struct Container {
        bool array;
        size_t elements;
    };
    // Mirrors the containers being read, innermost last; each array carries its own count, so the
    // limit applies to nested arrays separately.
    std::vector<Container> open;
    // Whether the value just read is kept: only an array's first `maxElements` elements are.
    auto keepInParent = [&] {
        if (open.empty() || !open.back().array) return true;
        // With `maxElements` 2, the array [7,8,9] counts 1, 2, 3, and the false returned for 9
        // makes the parser drop it.
        return ++open.back().elements <= maxElements;
    };
    using Event = nlohmann::json::parse_event_t;
    auto callback = [&](int, Event event, nlohmann::json&) {
        switch (event) {
            case Event::object_start:
                open.push_back({false, 0});
                return true;
            case Event::array_start:
                open.push_back({true, 0});
                return true;
            case Event::key:
                return true;
            case Event::value:
                return keepInParent();
            case Event::object_end:
            case Event::array_end:
                // Popped first, because the finished container now counts as one element of its
                // own parent.
                open.pop_back();
                return keepInParent();
        }
        return true;
    };
    auto value = nlohmann::json::parse(text.begin(), text.end(), callback, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The result refers into `object`, or to a shared null that lives as long as the program, so
// `object` must outlive its use.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
    static const nlohmann::json null;
    if (!object.is_object()) return null;
    auto found = object.find(key);
    return found == object.end() ? null : *found;
}

std::optional<int64_t> int64Value(const nlohmann::json& value) {
    // is_number_integer also holds for unsigned values, which is how the parser stores
    // non-negative integers; those need the range check of the next branch.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(number);
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<int64_t>(number);
    }
    return std::nullopt;
}

}  // namespace tavrin::Json
