#pragma once
// The model services that can re-read a page, and their fixed properties.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tavrin {

class AIEngine {
public:
    enum Value { off, ollama, anthropic, openai, brevot };

    constexpr AIEngine(Value value = off) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The engine's value in "config.json", on the command line and in the key store.
    std::string_view rawValue() const;
    // The display name in pickers and messages, such as "Claude (Anthropic API)".
    std::string_view title() const;
    // Scheme, host and optional port; no path and no trailing "/".
    std::string_view defaultBaseURL() const;
    // The model used when none is configured.
    std::optional<std::string_view> defaultModel() const;
    // The environment variable that holds the engine's key.
    std::optional<std::string_view> keyVariable() const;

    // All five engines in picker order.
    static const std::array<AIEngine, 5>& allCases();
    // Exactly the five lower-case raw values; absent for any other text.
    static std::optional<AIEngine> fromRawValue(std::string_view text);

private:
    Value value_;
};

// Coded as the raw value; decoding throws RecordJson::DecodeError for other values.
void to_json(nlohmann::json& json, const AIEngine& engine);
void from_json(const nlohmann::json& json, AIEngine& engine);

}  // namespace tavrin
