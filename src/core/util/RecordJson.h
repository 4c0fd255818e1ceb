#pragma once
// Strict reading and lenient-absence writing shared by the note service's result records:
// required members must be present with the right JSON type; optional ones may be missing
// or null; absent values are never written.
#include "core/util/Date.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::RecordJson {

// A record's JSON lacks a required member or holds one of the wrong type.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const nlohmann::json& required(const nlohmann::json& object, const char* key);
// Null when the member is missing or null.
const nlohmann::json* optional(const nlohmann::json& object, const char* key);

std::string text(const nlohmann::json& value, const char* key);
int64_t integer(const nlohmann::json& value, const char* key);
double number(const nlohmann::json& value, const char* key);
bool flag(const nlohmann::json& value, const char* key);
Date date(const nlohmann::json& value, const char* key);
std::vector<std::string> texts(const nlohmann::json& value, const char* key);

std::string requiredText(const nlohmann::json& object, const char* key);
int64_t requiredInteger(const nlohmann::json& object, const char* key);
double requiredNumber(const nlohmann::json& object, const char* key);
bool requiredFlag(const nlohmann::json& object, const char* key);
std::vector<std::string> requiredTexts(const nlohmann::json& object, const char* key);
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key);
std::optional<Date> optionalDate(const nlohmann::json& object, const char* key);
std::optional<double> optionalNumber(const nlohmann::json& object, const char* key);

// Dates are written as ISO 8601 UTC to the second, as both of the system's writers do.
void putDate(nlohmann::json& object, const char* key, const std::optional<Date>& date);
void putText(nlohmann::json& object, const char* key, const std::optional<std::string>& text);

// Requires `value` to be an object before members are read from it.
void requireObject(const nlohmann::json& value, const char* record);

}  // namespace tavrin::RecordJson
