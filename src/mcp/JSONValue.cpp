/*
 * Turns JSON text into JSONValue trees and back, and converts trees to and from nlohmann::json.
 * Reading is event driven: parse lets Json::parse feed a TreeBuilder, which keeps the containers
 * still open on a stack and leaves the finished root in its result. Writing goes the other way,
 * with one recursive walk that feeds a Json::Writer. Numbers become doubles on the way in, so
 * whole numbers beyond 2^53 may be rounded.
 */
#include "mcp/JSONValue.h"

#include "core/util/Unicode.h"

#include <cmath>

namespace tavrin::mcp {
namespace {

// Builds the tree while the shared reader walks the input (which keeps the depth in bounds).
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Receives the root value when it completes with no container open; it stays null until then.
    JSONValue result;

    bool null() override { return add(JSONValue(nullptr)); }
    bool boolean(bool value) override { return add(JSONValue(value)); }
    // A double carries 53 bits of precision, so 9007199254740993 is stored as 9007199254740992.
    bool number_integer(number_integer_t value) override { return add(JSONValue(static_cast<double>(value))); }
    bool number_unsigned(number_unsigned_t value) override { return add(JSONValue(static_cast<double>(value))); }
    bool number_float(number_float_t value, const string_t&) override { return add(JSONValue(value)); }
    bool string(string_t& value) override { return add(JSONValue(std::move(value))); }
    // JSON text has no binary values; false tells the reader to stop.
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(true); }
    // The key waits in its object's frame until the value arrives. A container as the value gets
    // its own frame on top, so its keys do not disturb this one.
    bool key(string_t& value) override {
        stack_.back().key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    // Nothing is thrown here: parse sees the failure as a false result and raises ParseError
    // itself.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // One container still being read. Only elements or members fills up, as isObject decides.
    struct Frame {
        bool isObject;
        JSONValue::Array elements;
        JSONValue::Object members;
        std::string key;
    };
    std::vector<Frame> stack_;

    bool open(bool isObject) {
        stack_.push_back(Frame{isObject, {}, {}, {}});
        return true;
    }

    // The frame has to leave the stack before add runs, because add attaches to whatever is on
    // top. In {"a":[1]}, closing the array pops its frame and files the array under "a"; closing
    // the object then finds the stack empty and sets result.
    bool close() {
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        return add(done.isObject ? JSONValue(std::move(done.members)) : JSONValue(std::move(done.elements)));
    }

    // Scalars and closed containers alike pass through here. A repeated key replaces the earlier
    // value, so {"a":1,"a":2} keeps 2.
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

}  // namespace

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
    Object object;
    // Elements of an initializer_list are const, so each key and value is copied; large values are
    // better moved in by other means.
    for (const auto& [key, value] : members) object.insert_or_assign(key, value);
    return JSONValue(std::move(object));
}

// The pointer leads into this value's own map, so it must not be used after this value is
// destroyed or assigned anew.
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
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. For example, -2.9 gives -2, while 1e19 gives no value.
    double truncated = std::trunc(*number);
    // -2^63 is exactly representable; 2^63 is the first value past the range.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

std::optional<bool> JSONValue::asBool() const {
    if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
    return std::nullopt;
}

// Both arguments are taken by value, so a value copied from this same tree stays intact when the
// old content is dropped below.
void JSONValue::set(std::string key, JSONValue value) {
    if (!isObject()) value_ = Object{};
    std::get<Object>(value_).insert_or_assign(std::move(key), std::move(value));
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // Values of different kinds are unequal, so 1, "1" and true all differ. Past this check both
    // sides hold the same case, which is what allows the dereferences below.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::null:
            return true;
        case JSONValue::Kind::boolean:
            return *a.asBool() == *b.asBool();
        case JSONValue::Kind::number:
            return *a.asNumber() == *b.asNumber();
        case JSONValue::Kind::string:
            // The byte comparison settles the common case cheaply. Otherwise U+00E9 equals "e"
            // followed by U+0301. Object keys do not get this treatment: the map compares them
            // byte for byte.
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
    if (!Json::parse(bytes, builder)) throw ParseError("The data is not valid JSON.");
    // The result is a member, not a local variable, so without the explicit move the whole tree
    // would be copied.
    return std::move(builder.result);
}

// Every exception becomes an absent value, including a failed allocation, so absence does not by
// itself prove that the text was malformed.
std::optional<JSONValue> JSONValue::tryParse(std::string_view bytes) noexcept {
    try {
        return parse(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

// Calls itself for each nested value, so stack use grows with the depth of the tree.
void write(Json::Writer& writer, const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::null:
            writer.null();
            break;
        case JSONValue::Kind::boolean:
            writer.boolean(*value.asBool());
            break;
        case JSONValue::Kind::number:
            // NaN or an infinity throws EncodeError here, which abandons the whole text, not just
            // this number.
            writer.number(*value.asNumber());
            break;
        case JSONValue::Kind::string:
            writer.string(*value.asString());
            break;
        case JSONValue::Kind::array:
            writer.beginArray();
            for (const auto& element : *value.asArray()) write(writer, element);
            writer.endArray();
            break;
        case JSONValue::Kind::object:
            // The map keeps its keys in lexicographic order, as the writer requires.
            writer.beginObject();
            for (const auto& [key, member] : *value.asObject()) {
                writer.key(key);
                write(writer, member);
            }
            writer.endObject();
            break;
    }
}

}  // namespace

std::string JSONValue::encoded(WriteOptions options) const {
    Json::Writer writer(options.pretty, options.escapeSlashes ? Json::Slashes::escaped : Json::Slashes::plain);
    write(writer, *this);
    return writer.take();
}

// Builds a separate tree and leaves the source unchanged. Both integer types are widened to
// double, as when reading text.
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
        // Covers null as well as nlohmann's binary and discarded types, which have no case of
        // their own here.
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
        case Kind::number:
            // Numbers come out as nlohmann floats even when whole: 3 becomes 3.0, and
            // is_number_integer() is false for it.
            return *asNumber();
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
