#include "mcp/JSONValue.h"

#include "core/util/Unicode.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tavrin::mcp {
namespace {

// Builds the tree while nlohmann's parser walks the input; it refuses to go deeper than
// maxDepth so hostile input cannot exhaust the stack of any later recursive walk.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    JSONValue result;
    std::string error;

    bool null() override { return add(JSONValue(nullptr)); }
    bool boolean(bool value) override { return add(JSONValue(value)); }
    bool number_integer(number_integer_t value) override { return add(JSONValue(static_cast<double>(value))); }
    bool number_unsigned(number_unsigned_t value) override { return add(JSONValue(static_cast<double>(value))); }
    bool number_float(number_float_t value, const string_t&) override { return add(JSONValue(value)); }
    bool string(string_t& value) override { return add(JSONValue(std::move(value))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& value) override {
        stack_.back().key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

private:
    struct Frame {
        bool isObject;
        JSONValue::Array elements;
        JSONValue::Object members;
        std::string key;
    };
    std::vector<Frame> stack_;

    bool open(bool isObject) {
        if (stack_.size() >= JSONValue::maxDepth) {
            error = "The JSON data nests too deeply.";
            return false;
        }
        stack_.push_back(Frame{isObject, {}, {}, {}});
        return true;
    }

    bool close() {
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        return add(done.isObject ? JSONValue(std::move(done.members)) : JSONValue(std::move(done.elements)));
    }

    bool add(JSONValue value) {
        if (stack_.empty()) {
            result = std::move(value);
            return true;
        }
        Frame& parent = stack_.back();
        if (parent.isObject)
            parent.members.insert_or_assign(std::move(parent.key), std::move(value));
        else
            parent.elements.push_back(std::move(value));
        return true;
    }
};

bool isValidUtf8(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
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
        if (i + length > n) return false;
        for (size_t k = 1; k < length; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

class Writer {
public:
    explicit Writer(JSONValue::WriteOptions options) : options_(options) {}
    std::string out;

    void write(const JSONValue& value, int depth) {
        switch (value.kind()) {
            case JSONValue::Kind::null:
                out += "null";
                break;
            case JSONValue::Kind::boolean:
                out += *value.asBool() ? "true" : "false";
                break;
            case JSONValue::Kind::number:
                writeNumber(*value.asNumber());
                break;
            case JSONValue::Kind::string:
                writeString(*value.asString());
                break;
            case JSONValue::Kind::array: {
                const auto& elements = *value.asArray();
                if (elements.empty()) {
                    out += "[]";
                    break;
                }
                out += '[';
                bool first = true;
                for (const auto& element : elements) {
                    if (!first) out += ',';
                    first = false;
                    newline(depth + 1);
                    write(element, depth + 1);
                }
                newline(depth);
                out += ']';
                break;
            }
            case JSONValue::Kind::object: {
                const auto& members = *value.asObject();
                if (members.empty()) {
                    out += "{}";
                    break;
                }
                out += '{';
                bool first = true;
                for (const auto& [key, member] : members) {
                    if (!first) out += ',';
                    first = false;
                    newline(depth + 1);
                    writeString(key);
                    out += options_.pretty ? ": " : ":";
                    write(member, depth + 1);
                }
                newline(depth);
                out += '}';
                break;
            }
        }
    }

private:
    JSONValue::WriteOptions options_;

    void newline(int depth) {
        if (!options_.pretty) return;
        out += '\n';
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    void writeNumber(double x) {
        if (!std::isfinite(x)) throw JSONValue::EncodeError("A number that is not finite cannot be written as JSON.");
        char buffer[32];
        std::to_chars_result end;
        if (x == std::round(x) && std::fabs(x) < 1e15) {
            end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(x));
        } else {
            end = std::to_chars(buffer, buffer + sizeof buffer, x);
        }
        out.append(buffer, end.ptr);
    }

    void writeString(std::string_view text) {
        std::string repaired;
        if (!isValidUtf8(text)) {
            repaired = Unicode::sanitized(text);
            text = repaired;
        }
        static constexpr char hex[] = "0123456789abcdef";
        out += '"';
        static constexpr auto special = [] {
            std::array<bool, 256> table{};
            for (int c = 0; c < 0x20; ++c) table[c] = true;
            table['"'] = table['\\'] = true;
            return table;
        }();
        size_t plain = 0;  // start of the run of bytes that need no escape
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (!special[static_cast<unsigned char>(c)] && !(c == '/' && options_.escapeSlashes)) continue;
            out.append(text, plain, i - plain);
            plain = i + 1;
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '/':
                    out += "\\/";
                    break;
                default:
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
            }
        }
        out.append(text, plain, text.size() - plain);
        out += '"';
    }
};

}  // namespace

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
    Object object;
    for (const auto& [key, value] : members) object.insert_or_assign(key, value);
    return JSONValue(std::move(object));
}

const JSONValue* JSONValue::member(std::string_view key) const {
    const auto* object = asObject();
    if (!object) return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

std::optional<double> JSONValue::asNumber() const {
    if (const auto* number = std::get_if<double>(&value_)) return *number;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::asInt() const {
    const auto* number = std::get_if<double>(&value_);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    double truncated = std::trunc(*number);
    // -2^63 is exactly representable; 2^63 is the first value past the range.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

std::optional<bool> JSONValue::asBool() const {
    if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
    return std::nullopt;
}

void JSONValue::set(std::string key, JSONValue value) {
    if (!isObject()) value_ = Object{};
    std::get<Object>(value_).insert_or_assign(std::move(key), std::move(value));
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::null:
            return true;
        case JSONValue::Kind::boolean:
            return *a.asBool() == *b.asBool();
        case JSONValue::Kind::number:
            return *a.asNumber() == *b.asNumber();
        case JSONValue::Kind::string:
            return *a.asString() == *b.asString() || Unicode::canonicallyEqual(*a.asString(), *b.asString());
        case JSONValue::Kind::array:
            return *a.asArray() == *b.asArray();
        case JSONValue::Kind::object:
            return *a.asObject() == *b.asObject();
    }
    return false;
}

JSONValue JSONValue::parse(std::string_view bytes) {
    TreeBuilder builder;
    if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json, true))
        throw ParseError(builder.error.empty() ? "The data is not valid JSON." : builder.error);
    return std::move(builder.result);
}

std::optional<JSONValue> JSONValue::tryParse(std::string_view bytes) noexcept {
    try {
        return parse(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

std::string JSONValue::encoded(WriteOptions options) const {
    Writer writer(options);
    writer.write(*this, 0);
    return std::move(writer.out);
}

JSONValue JSONValue::fromJson(const nlohmann::json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::boolean:
            return JSONValue(json.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return JSONValue(static_cast<double>(json.get<std::int64_t>()));
        case nlohmann::json::value_t::number_unsigned:
            return JSONValue(static_cast<double>(json.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_float:
            return JSONValue(json.get<double>());
        case nlohmann::json::value_t::string:
            return JSONValue(json.get<std::string>());
        case nlohmann::json::value_t::array: {
            Array elements;
            elements.reserve(json.size());
            for (const auto& element : json) elements.push_back(fromJson(element));
            return JSONValue(std::move(elements));
        }
        case nlohmann::json::value_t::object: {
            Object members;
            for (const auto& [key, value] : json.items()) members.insert_or_assign(key, fromJson(value));
            return JSONValue(std::move(members));
        }
        default:
            return JSONValue(nullptr);
    }
}

nlohmann::json JSONValue::toJson() const {
    switch (kind()) {
        case Kind::null:
            return nullptr;
        case Kind::boolean:
            return *asBool();
        case Kind::number: {
            double x = *asNumber();
            if (x == std::round(x) && std::fabs(x) < 1e15) return static_cast<std::int64_t>(x);
            return x;
        }
        case Kind::string:
            return *asString();
        case Kind::array: {
            auto json = nlohmann::json::array();
            for (const auto& element : *asArray()) json.push_back(element.toJson());
            return json;
        }
        case Kind::object: {
            auto json = nlohmann::json::object();
            for (const auto& [key, value] : *asObject()) json[key] = value.toJson();
            return json;
        }
    }
    return nullptr;
}

}  // namespace tavrin::mcp
