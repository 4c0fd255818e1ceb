#pragma once
// The one error of AI correction: six cases, each describing itself in one English sentence
// that every front end shows unchanged.
#include "core/ai/AIEngine.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace tavrin {

class AIFailure : public std::exception {
public:
    enum class Case { noModel, noKey, http, refused, unreadableAnswer, unreachable };

    static AIFailure noModel(AIEngine engine);
    static AIFailure noKey(AIEngine engine);
    static AIFailure http(int64_t status, std::string message);
    static AIFailure refused(std::optional<std::string> detail);
    // The message shows only the first 300 characters of `text`.
    static AIFailure unreadableAnswer(std::string text);
    static AIFailure unreachable(std::string address, std::string reason);

    Case kind() const { return case_; }
    AIEngine engine() const { return engine_; }
    int64_t status() const { return status_; }
    // The payload text: the message, detail, answer text or address.
    const std::string& text() const { return text_; }
    const std::optional<std::string>& detail() const { return detail_; }
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const AIFailure& other) const {
        return case_ == other.case_ && engine_ == other.engine_ && status_ == other.status_ && text_ == other.text_ &&
               detail_ == other.detail_ && reason_ == other.reason_;
    }

private:
    AIFailure(Case kind, std::string message);
    Case case_;
    AIEngine engine_ = AIEngine::off;
    int64_t status_ = 0;
    std::string text_;
    std::optional<std::string> detail_;
    std::string reason_;
    std::string message_;
};

}  // namespace tavrin
