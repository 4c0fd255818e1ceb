/*
 * Turns the AI settings into JSON and back, and fills in the engine's defaults for an absent or
 * empty model and address. Decoding builds on a default object and is uneven: an unusable engine
 * or scope falls back quietly, while the other members throw DecodeError when they are of the
 * wrong kind. The scope's raw texts are the form stored in the JSON, so fromRawValue reads back
 * what to_json wrote.
 */
#include "core/ai/AISettings.h"

#include "core/util/Json.h"

namespace tavrin {
using nlohmann::json;

std::string_view AISettings::Scope::rawValue() const {
    return value_ == all ? "all" : "uncertain";
}

const std::array<AISettings::Scope, 2>& AISettings::Scope::allCases() {
    static const std::array<Scope, 2> cases{uncertain, all};
    return cases;
}

std::optional<AISettings::Scope> AISettings::Scope::fromRawValue(std::string_view text) {
    // The comparison is exact, so "All" matches nothing.
    for (Scope scope : allCases())
        if (scope.rawValue() == text) return scope;
    return std::nullopt;
}

std::optional<std::string> AISettings::effectiveModel() const {
    if (model && !model->empty()) return model;
    if (auto fallback = engine.defaultModel()) return std::string(*fallback);
    return std::nullopt;
}

std::string AISettings::effectiveBaseURL() const {
    std::string url = baseURL && !baseURL->empty() ? *baseURL : std::string(engine.defaultBaseURL());
    // Only one slash goes: an ending of "/v1/" becomes "/v1", while "/v1//" becomes "/v1/".
    if (url.ends_with('/')) url.pop_back();
    return url;
}

void to_json(json& out, const AISettings& settings) {
    out = json{{"engine", settings.engine},
               {"onSync", settings.onSync},
               {"scope", settings.scope.rawValue()},
               {"onSyncDays", settings.onSyncDays}};
    if (settings.model) out["model"] = *settings.model;
    if (settings.baseURL) out["baseURL"] = *settings.baseURL;
}

namespace {

// A DecodeError that names the key whose value is of the wrong kind.
[[noreturn]] void wrongKind(const char* key) {
    throw AISettings::DecodeError(std::string("The AI setting \"") + key + "\" has a value of the wrong kind.");
}

std::optional<std::string> optionalText(const json& object, const char* key) {
    const json& value = Json::member(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) wrongKind(key);
    // An empty string is kept as such; effectiveModel and effectiveBaseURL later treat it like an
    // absent one.
    return value.get<std::string>();
}

}  // namespace

void from_json(const json& in, AISettings& settings) {
    if (!in.is_object()) throw AISettings::DecodeError("The AI settings are not a JSON object.");
    // Everything is decoded into a local object and moved over at the end, so a throw halfway
    // leaves the caller's settings as they were.
    AISettings decoded;

    const json& engine = Json::member(in, "engine");
    // An engine that is not a string is skipped and keeps the default `off`; an unknown name
    // reaches the same value through value_or.
    if (engine.is_string())
        decoded.engine = AIEngine::fromRawValue(engine.get_ref<const std::string&>()).value_or(AIEngine::off);

    decoded.model = optionalText(in, "model");
    decoded.baseURL = optionalText(in, "baseURL");

    const json& onSync = Json::member(in, "onSync");
    if (!onSync.is_null()) {
        if (!onSync.is_boolean()) wrongKind("onSync");
        decoded.onSync = onSync.get<bool>();
    }

    const json& scope = Json::member(in, "scope");
    if (scope.is_string())
        decoded.scope =
            AISettings::Scope::fromRawValue(scope.get_ref<const std::string&>()).value_or(AISettings::Scope::uncertain);

    const json& days = Json::member(in, "onSyncDays");
    if (!days.is_null()) {
        auto number = Json::int64Value(days);
        if (!number) wrongKind("onSyncDays");
        decoded.onSyncDays = *number;
    }
    settings = std::move(decoded);
}

}  // namespace tavrin
