#pragma once
// The "ai" member of the settings: which engine re-reads pages and when.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/ai/AIEngine.h"

namespace tavrin {

struct AISettings {
    // Which pages a run after a sync takes.
    class Scope {
    public:
        enum Value { uncertain, all };
        constexpr Scope(Value value = uncertain) : value_(value) {}
        constexpr operator Value() const { return value_; }
        std::string_view rawValue() const;
        static const std::array<Scope, 2>& allCases();
        static std::optional<Scope> fromRawValue(std::string_view text);

    private:
        Value value_;
    };

    // Thrown by the JSON decoder when a member holds a value of the wrong kind.
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    AIEngine engine = AIEngine::off;
    std::optional<std::string> model;    // none or empty: the engine's default model
    std::optional<std::string> baseURL;  // none or empty: the engine's default address
    bool onSync = false;
    Scope scope = Scope::uncertain;
    int64_t onSyncDays = 14;

    // `model` when set and not empty, else the engine's default model.
    std::optional<std::string> effectiveModel() const;
    // `baseURL` when set and not empty, else the engine's default; one trailing "/" removed.
    std::string effectiveBaseURL() const;

    bool operator==(const AISettings&) const = default;
};

// "model" and "baseURL" are left out when absent. Decoding starts from the defaults: an
// unknown or mistyped "engine" or "scope" reads as off / uncertain; a present non-null
// "model", "baseURL", "onSync" or "onSyncDays" of the wrong kind throws
// AISettings::DecodeError, as does a value that is no object.
void to_json(nlohmann::json& json, const AISettings& settings);
void from_json(const nlohmann::json& json, AISettings& settings);

}  // namespace tavrin
