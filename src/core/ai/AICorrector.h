#pragma once
// The page corrector that sends a rendered page and its machine reading to the configured
// model service (Ollama chat, OpenAI chat completions, Anthropic messages, which the Brevot
// gateway speaks too) and returns the model's transcription. Holds no mutable state: one
// value may serve several threads at once.
#include "core/ai/AICredential.h"
#include "core/ai/AIHTTP.h"
#include "core/ai/AISettings.h"
#include "core/ai/PageCorrector.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class AICorrector : public PageCorrector {
public:
    using Credential = std::function<std::optional<AICredential>()>;

    // Looks the key up afresh for every request (AIKeys::resolve with the process environment).
    AICorrector(AISettings settings, std::shared_ptr<AIHTTP> http);
    // Always uses this credential, which may be none.
    AICorrector(AISettings settings, std::optional<AICredential> credential, std::shared_ptr<AIHTTP> http);
    // Asks `credential` before every request that needs a key.
    AICorrector(AISettings settings, Credential credential, std::shared_ptr<AIHTTP> http);

    const AISettings& settings() const { return settings_; }

    // "<engine>/<model>", the model being the configured one, else the default, else "?".
    std::string name() const override;
    // Throws AIFailure, or what the HTTP client throws.
    std::string correct(const CorrectionRequest& request) override;
    // The model identifiers the service offers, in its order; empty for off.
    std::vector<std::string> models() const;

    // --- Prompts and hints ---
    static const std::string systemPrompt;
    static const std::string imageOpening;
    static const std::string textOpening;
    static std::string prompt(const CorrectionRequest& request, bool seesImage);
    static std::string hints(const CorrectionRequest& request);
    static std::string tidy(std::string_view answer);
    static bool takesEffort(std::string_view model);
    static bool takesFallbacks(std::string_view model);

    // --- The steps, each one exchange or one request ---
    std::string ollamaChat(const CorrectionRequest& request, const std::string& model) const;
    bool ollamaSees(const std::string& model) const;
    std::string chatCompletions(const CorrectionRequest& request, const std::string& model) const;
    std::string messages(const CorrectionRequest& request, const std::string& model) const;
    HTTPRequest post(std::string_view path, const nlohmann::json& body) const;
    HTTPRequest get(std::string_view path) const;
    // Adds the version and key headers; throws noKey when a key is needed and none is found.
    HTTPRequest authorised(HTTPRequest request) const;
    nlohmann::json call(const HTTPRequest& request) const;

private:
    AISettings settings_;
    std::shared_ptr<AIHTTP> http_;
    Credential credential_;
    bool looksUpKeys_ = false;  // the credential comes from AIKeys, whose keyring may be unreachable
};

}  // namespace tavrin
