#pragma once
// The noise filter: decides line by line whether recognised text is language, and drops
// what is not (letter salad from drawings, arrows and scribbles).
#include "core/util/Date.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin {

// Where known words come from: word lists looked up in lower case, and spell checkers that
// accept or reject one word as written.
class WordSource {
public:
    virtual ~WordSource() = default;
    virtual bool inWordList(std::string_view lowerCaseWord) = 0;
    virtual bool spellChecks(std::string_view word) = 0;
};

// The system's German and English word lists and Hunspell dictionaries, each loaded on first use.
std::unique_ptr<WordSource> makeSystemWordSource();

// The word test with its never-cleared cache, under one lock. Words are NFC-normalised before
// they reach the cache, so canonically equal words share one entry.
class KnownWords {
public:
    explicit KnownWords(std::unique_ptr<WordSource> source);

    // Known when a word list holds its lower-case form, or when it is made of plain Latin
    // letters only, has at least 4 characters and a spell checker accepts it.
    bool isKnown(std::string_view word);

    // The process-wide instance over the system's word lists and spell checkers.
    static KnownWords& system();

private:
    std::mutex mutex_;
    std::unordered_map<std::string, bool> cache_;
    std::unique_ptr<WordSource> source_;
};

namespace TextQuality {

struct Letters {
    long long known = 0;
    long long total = 0;
    bool operator==(const Letters&) const = default;
};

// Lower-case, NFC words of the user (the personal vocabulary).
using PersonalWords = std::set<std::string>;

// The filtered text: empty when the page is judged noise, else the lines that stay.
// `now` and `timeZone` (empty: local) are what dates written without a year are read against.
std::string clean(std::string_view text, const PersonalWords& personal);
std::string clean(std::string_view text, const PersonalWords& personal, KnownWords& known, Date now,
                  std::string_view timeZone = {});

// Whether one line stays.
bool keeps(std::string_view line, const PersonalWords& personal);
bool keeps(std::string_view line, const PersonalWords& personal, KnownWords& known, Date now,
           std::string_view timeZone = {});

// Characters of the text's words, and of those among them that are known.
Letters letters(std::string_view text, const PersonalWords& personal);
Letters letters(std::string_view text, const PersonalWords& personal, KnownWords& known);

// Runs of letters of at least 2 characters, all-capital runs left out, in text order.
std::vector<std::string> words(std::string_view text);

// The system word test (KnownWords::system()).
bool isKnown(std::string_view word);

}  // namespace TextQuality
}  // namespace tavrin
