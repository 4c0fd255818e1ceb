/*
 * Builds the errors raised around the model services. Each factory first composes the sentence a
 * user reads, then stores the raw parts, such as engine, status or address, for code that inspects
 * the failure. That order matters where a string argument is moved into its field after the
 * sentence has used it.
 */
#include "core/ai/AIFailure.h"

#include "core/util/Unicode.h"

namespace tavrin {
namespace {

// The first `count` user-perceived characters.
std::string firstCharacters(const std::string& text, size_t count) {
    // A character takes at least one byte, so a text of at most `count` bytes needs no splitting.
    if (text.size() <= count) return Unicode::sanitized(text);
    std::string result;
    size_t taken = 0;
    for (const auto& character : Unicode::graphemes(text)) {
        // Compares before counting up: with a count of 300, the 301st character ends the loop
        // unadded.
        if (taken++ == count) break;
        result += character;
    }
    return result;
}

}  // namespace

AIFailure::AIFailure(Case kind, std::string message) : case_(kind), message_(std::move(message)) {}

AIFailure AIFailure::noModel(AIEngine engine) {
    AIFailure failure(Case::noModel, "Choose a model for " + std::string(engine.title()) +
                                         " (Settings → AI correction, or `tavrin config set ai-model <id>`).");
    failure.engine_ = engine;
    return failure;
}

AIFailure AIFailure::noKey(AIEngine engine) {
    // An engine without a key variable gives "Set a key in the environment".
    const std::string variable(engine.keyVariable().value_or("a key"));
    const std::string ending = engine == AIEngine::anthropic ? "; or sign in with `ant auth login`." : ".";
    AIFailure failure(Case::noKey, "No key for " + std::string(engine.title()) + ". Set " + variable +
                                       " in the environment, or store one with `tavrin ai key " +
                                       std::string(engine.rawValue()) + "` or in Settings → AI correction" + ending);
    failure.engine_ = engine;
    return failure;
}

AIFailure AIFailure::http(int64_t status, std::string message) {
    AIFailure failure(Case::http, "The model service answered " + std::to_string(status) + ": " + message);
    failure.status_ = status;
    failure.text_ = std::move(message);
    return failure;
}

AIFailure AIFailure::refused(std::optional<std::string> detail) {
    AIFailure failure(Case::refused,
                      "The model declined to read this page" + (detail ? " (" + *detail + ")" : std::string()) + ".");
    failure.detail_ = std::move(detail);
    return failure;
}

AIFailure AIFailure::unreadableAnswer(std::string text) {
    AIFailure failure(Case::unreadableAnswer,
                      "Unexpected answer from the model service: " + firstCharacters(text, 300));
    // The whole answer is kept here; only the sentence is cut to 300 characters.
    failure.text_ = std::move(text);
    return failure;
}

AIFailure AIFailure::unreachable(std::string address, std::string reason) {
    AIFailure failure(Case::unreachable, "Cannot reach " + address + ": " + reason);
    // What text_ means depends on the case: the address here, the service's message in http(), the
    // full answer in unreadableAnswer().
    failure.text_ = std::move(address);
    failure.reason_ = std::move(reason);
    return failure;
}

}  // namespace tavrin
