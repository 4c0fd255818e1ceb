#include "mcp/JSONValue.h"

#include "core/util/Unicode.h"

#include <cmath>

namespace tavrin::mcp {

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
    auto json = Json::parse(bytes);
    if (!json) throw ParseError("The data is not valid JSON.");
    return fromJson(*json);
}

std::optional<JSONValue> JSONValue::tryParse(std::string_view bytes) noexcept {
    try {
        return parse(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

std::string JSONValue::encoded(WriteOptions options) const {
    auto slashes = options.escapeSlashes ? Json::Slashes::escaped : Json::Slashes::plain;
    auto json = toJson();
    return options.pretty ? Json::pretty(json, slashes) : Json::compact(json, slashes);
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
        case Kind::number:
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
