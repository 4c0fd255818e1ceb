/*
 * Reads typed members out of JSON objects and writes optional ones back. Lookup and type check are
 * separate steps: `required` and `optional` find the member, then a reader such as `text` or
 * `integer` checks and converts it. A mismatch throws a DecodeError naming the key, which
 * `namedObjects` in Json.h turns into an absent result.
 */
#include "core/util/RecordJson.h"

#include <limits>

namespace tavrin::RecordJson {
namespace {

// Being noreturn, it lets the readers carry on after the check without a return value for the
// failed case.
[[noreturn]] void fail(const char* key, const char* expected) {
    throw DecodeError(std::string("member \"") + key + "\" is missing or not " + expected);
}

}  // namespace

// Worth calling before the lookups: `find` on a value that is no object finds nothing, so the
// error would name a missing member instead of the record.
void requireObject(const nlohmann::json& value, const char* record) {
    if (!value.is_object()) throw DecodeError(std::string(record) + " is not a JSON object");
}

// A member holding null counts as found here; the typed reader then refuses it. The reference
// points into `object`.
const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) fail(key, "present");
    return *found;
}

// Treats null like a missing member. A member of the wrong type is still returned, so the optional
// readers throw for it rather than answer absent.
const nlohmann::json* optional(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string text(const nlohmann::json& value, const char* key) {
    if (!value.is_string()) fail(key, "a text");
    return value.get<std::string>();
}

int64_t integer(const nlohmann::json& value, const char* key) {
    // Tested first because is_number_integer also holds for unsigned values, and
    // 9223372036854775808 would turn negative in the conversion. A float such as 3.0 is refused,
    // unlike in Json::int64Value.
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            fail(key, "a 64-bit integer");
        return static_cast<int64_t>(value.get<uint64_t>());
    }
    if (!value.is_number_integer()) fail(key, "an integer");
    return value.get<int64_t>();
}

// Integers are accepted too; beyond 2^53 they may be rounded, as 9007199254740993 becomes
// 9007199254740992.
double number(const nlohmann::json& value, const char* key) {
    if (!value.is_number()) fail(key, "a number");
    return value.get<double>();
}

bool flag(const nlohmann::json& value, const char* key) {
    if (!value.is_boolean()) fail(key, "true or false");
    return value.get<bool>();
}

Date date(const nlohmann::json& value, const char* key) {
    if (!value.is_string()) fail(key, "a date");
    auto parsed = IsoDate::parse(value.get<std::string>());
    if (!parsed) fail(key, "an ISO 8601 date");
    return *parsed;
}

std::vector<std::string> texts(const nlohmann::json& value, const char* key) {
    if (!value.is_array()) fail(key, "a list of texts");
    std::vector<std::string> out;
    out.reserve(value.size());
    // One element that is not a text refuses the whole list, and the error names the list's key.
    for (const auto& element : value) out.push_back(text(element, key));
    return out;
}

std::string requiredText(const nlohmann::json& object, const char* key) {
    return text(required(object, key), key);
}
int64_t requiredInteger(const nlohmann::json& object, const char* key) {
    return integer(required(object, key), key);
}
double requiredNumber(const nlohmann::json& object, const char* key) {
    return number(required(object, key), key);
}
bool requiredFlag(const nlohmann::json& object, const char* key) {
    return flag(required(object, key), key);
}
std::vector<std::string> requiredTexts(const nlohmann::json& object, const char* key) {
    return texts(required(object, key), key);
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
    const auto* value = optional(object, key);
    if (!value) return std::nullopt;
    return text(*value, key);
}

std::optional<Date> optionalDate(const nlohmann::json& object, const char* key) {
    const auto* value = optional(object, key);
    if (!value) return std::nullopt;
    return date(*value, key);
}

std::optional<double> optionalNumber(const nlohmann::json& object, const char* key) {
    const auto* value = optional(object, key);
    if (!value) return std::nullopt;
    return number(*value, key);
}

// An absent date leaves the object as it is: no null is written, and a member already under `key`
// stays.
void putDate(nlohmann::json& object, const char* key, const std::optional<Date>& date) {
    if (date) object[key] = IsoDate::format(*date);
}

void putText(nlohmann::json& object, const char* key, const std::optional<std::string>& text) {
    if (text) object[key] = *text;
}

}  // namespace tavrin::RecordJson
