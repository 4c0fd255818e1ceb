#pragma once
// What the confirmed corrections teach: a personal vocabulary, word substitutions seen at
// least twice, the observed misreadings, and the character error rate per month.
#include "core/learning/Correction.h"
#include "core/learning/CorrectionStore.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

class KnownWords;

struct Substitution {
    std::string wrong;  // the word as the machine read it
    std::string right;  // the word the user wrote in its place
    long long count = 0;
    bool operator==(const Substitution&) const = default;
};

struct ErrorRate {
    std::string month;  // "yyyy-MM", Gregorian, ASCII digits
    long long pages = 0;
    double characterErrorRate = 0;
    bool operator==(const ErrorRate&) const = default;
};

struct LearningReport {
    std::vector<std::string> vocabulary;
    std::vector<Substitution> substitutions;
    std::vector<ErrorRate> errorRate;  // months ascending
    long long confirmedCorrections = 0;
    long long unreviewedCorrections = 0;
    bool operator==(const LearningReport&) const = default;
};

// JSON with the field names as keys. Every member is required when reading: a missing one or
// one of the wrong kind throws RecordJson::DecodeError.
void to_json(nlohmann::json& json, const Substitution& value);
void from_json(const nlohmann::json& json, Substitution& value);
void to_json(nlohmann::json& json, const ErrorRate& value);
void from_json(const nlohmann::json& json, ErrorRate& value);
void to_json(nlohmann::json& json, const LearningReport& value);
void from_json(const nlohmann::json& json, LearningReport& value);

class Learning {
public:
    // Built from all stored corrections (any order, confirmed or not) and the vocabulary edits.
    // `known` is the word test (null: the system's); error-rate months are taken in `timeZone`
    // (an IANA id; empty: the local time zone). Never fails.
    Learning(const std::vector<Correction>& corrections, const CorrectionStore::Vocabulary& vocabulary,
             KnownWords* known = nullptr, std::string_view timeZone = {});

    const std::vector<std::string>& vocabulary() const { return vocabulary_; }
    const std::set<std::string>& personalWords() const { return personalWords_; }  // lower-case, NFC
    const std::vector<Substitution>& substitutions() const { return substitutions_; }
    const std::vector<Substitution>& observedPairs() const { return observedPairs_; }
    const LearningReport& report() const { return report_; }

    // The text with the substitutions applied to whole word cores; whitespace and the
    // punctuation around words pass through unchanged.
    static std::string apply(const std::vector<Substitution>& substitutions, std::string_view text);
    std::string apply(std::string_view text) const { return apply(substitutions_, text); }

    // Single-word replacements from the machine reading to the corrected text, in text order.
    static std::vector<std::pair<std::string, std::string>> replacedWords(std::string_view from, std::string_view to);

    // The stretch from the first to the last letter or number; empty when there is none.
    static std::string core(std::string_view text);

    // Levenshtein distance of two character lists, exact for texts of any length: time
    // proportional to n * ceil(m / 64) for lengths n >= m, memory to m.
    static long long distance(const std::vector<std::string>& a, const std::vector<std::string>& b);

    // Most cells the word alignment fills for one pair of texts; more yields no pairs.
    static constexpr long long alignmentCells = 400000;

private:
    static long long bitParallelDistance(const std::vector<std::string>& text, size_t textStart, size_t n,
                                         const std::vector<std::string>& pattern, size_t patternStart, size_t m);

    std::vector<std::string> vocabulary_;
    std::set<std::string> personalWords_;
    std::vector<Substitution> substitutions_;
    std::vector<Substitution> observedPairs_;
    LearningReport report_;
};

}  // namespace tavrin
