/*
 * Sorts language from noise by the share of letters that stand in known words. Text is cut into
 * lines and lines into words; each word is looked up among the personal words first, then in
 * KnownWords, whose cache sits in front of the word lists and Hunspell. The share is judged over
 * the whole page and then line by line, where a date also saves a line. The word source loads its
 * files on first use. It does not lock its spell checkers itself but relies on the lock KnownWords
 * holds while asking.
 */
#include "core/recognition/TextQuality.h"

#include "core/dating/DateFinder.h"
#include "core/util/Unicode.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <hunspell/hunspell.hxx>
#include <iterator>
#include <sstream>
#include <unordered_set>

namespace tavrin {
namespace {

// The letters a word must be made of before a spell checker is asked about it.
bool plainLetters(std::string_view word) {
    // The accented letters here are single code points, so the word must be in NFC: an "a"
    // followed by a combining diaeresis would fail. isKnown passes its normalised key.
    static const std::u32string allowed = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZäöüÄÖÜßéèàçÉ";
    for (char32_t c : Unicode::toUtf32(word))
        if (allowed.find(c) == std::u32string::npos) return false;
    return true;
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::string lowerCaseWord(std::string_view word) {
    // ASCII text is already in NFC, so the short way gives the same form as the full one.
    // Otherwise normalising comes last, on the lowered text, because that is the form being
    // compared.
    if (isAscii(word)) {
        std::string lower(word);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    return Unicode::nfc(Unicode::lowercased(word));
}

// An open-addressing set of views: one flat array, no node per word, so that loading half a
// million words stays well under the time a user would notice.
class FlatWordSet {
public:
    // Replaces the whole table, so it belongs before the first insert. `slots` must be a power of
    // two, since probes wrap with a mask.
    void reserve(size_t slots) { slots_.assign(slots, Slot{}); }
    void insert(std::string_view word) {
        // Growing before placing keeps at least half the slots empty, and an empty slot is what
        // ends a probe. With 1024 slots, the insert after 512 words gives 513 * 2 = 1026 and
        // doubles the table.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        if (place(slots_, word, hashOf(word))) ++count_;
    }
    size_t count(std::string_view word) const {
        // Without slots the mask would wrap round to the largest size_t and the probe would read
        // outside the vector.
        if (slots_.empty()) return 0;
        uint32_t hash = hashOf(word);
        size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            // Words are not removed one by one, so the first empty slot on the probe path proves
            // the word absent.
            if (slot.text == nullptr) return 0;
            if (slot.matches(word, hash)) return 1;
        }
    }

private:
    // The hash and length sit beside the pointer, so a probe rarely touches the word itself.
    struct Slot {
        // Null marks an empty slot. The bytes belong to the caller and must outlive the set.
        const char* text = nullptr;
        uint32_t length = 0;
        uint32_t hash = 0;
        bool matches(std::string_view word, uint32_t h) const {
            return hash == h && length == word.size() && std::memcmp(text, word.data(), length) == 0;
        }
    };
    static uint32_t hashOf(std::string_view word) {
        uint32_t hash = 2166136261u;  // FNV-1a
        for (unsigned char c : word) hash = (hash ^ c) * 16777619u;
        return hash;
    }
    static bool place(std::vector<Slot>& slots, std::string_view word, uint32_t hash) {
        size_t mask = slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots[at];
            if (slot.text == nullptr) {
                slot = Slot{word.data(), static_cast<uint32_t>(word.size()), hash};
                return true;
            }
            if (slot.matches(word, hash)) return false;
        }
    }
    void grow() {
        std::vector<Slot> larger(slots_.empty() ? 1024 : slots_.size() * 2);
        // The stored hashes are reused, and the slots carry the same pointers over, so the words'
        // bytes stay where they are.
        for (const auto& slot : slots_)
            if (slot.text != nullptr) place(larger, std::string_view(slot.text, slot.length), slot.hash);
        slots_.swap(larger);
    }

    std::vector<Slot> slots_;  // a power of two in size, at most half full
    size_t count_ = 0;
};

// Word lists are read once, on the first word that needs them, into one set of lower-case
// NFC words; the Hunspell dictionaries likewise on the first word that needs a spell check.
class SystemWordSource : public WordSource {
public:
    bool inWordList(std::string_view lowerCaseWord) override {
        std::call_once(listsLoaded_, [this] { loadLists(); });
        return words_.count(lowerCaseWord) > 0;
    }

    bool spellChecks(std::string_view word) override {
        std::call_once(spellersLoaded_, [this] { loadSpellers(); });
        std::string text(word);
        for (auto& speller : spellers_)
            if (speller->spell(text)) return true;
        return false;
    }

private:
    // Over 450000 lines: the words stay in one buffer per list, lower-cased in place where the
    // lower-case form has the same bytes (ASCII and the Latin-1 letters), and the set holds views.
    void loadLists() {
        // 2^20 slots take 524288 words before the table has to grow and place everything again.
        words_.reserve(1u << 20);
        for (const char* path : {"/usr/share/dict/ngerman", "/usr/share/dict/american-english"}) {
            // Opening at the end makes tellg give the file's size. A list that cannot be opened is
            // skipped, and lookups work with what the other one gave.
            std::ifstream file(path, std::ios::binary | std::ios::ate);
            if (!file) continue;
            std::string& bytes = buffers_.emplace_back(static_cast<size_t>(file.tellg()), '\0');
            file.seekg(0);
            // After a failed read the buffer is emptied, so the loop below adds nothing from it.
            if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) bytes.clear();
            size_t start = 0;
            while (start < bytes.size()) {
                size_t end = bytes.find('\n', start);
                if (end == std::string::npos) end = bytes.size();
                size_t length = end - start;
                if (length > 0 && bytes[start + length - 1] == '\r') --length;
                if (length > 0) {
                    char* line = bytes.data() + start;
                    if (lowerInPlace(line, length)) {
                        words_.insert(std::string_view(line, length));
                    } else {
                        // The set must point at the lowered copy here, because the line in the
                        // buffer still has its original case.
                        words_.insert(others_.emplace_back(lowerCaseWord(std::string_view(line, length))));
                    }
                }
                start = end + 1;
            }
        }
    }

    // Lower-cases ASCII and the two-byte Latin-1 letters (U+00C0 to U+00DE but U+00D7) in place;
    // false, with nothing changed that matters, when another character needs the full mapping.
    static bool lowerInPlace(char* text, size_t length) {
        // The whole line is checked before a byte is changed. A combining mark starts with a byte
        // other than 0xC3, so such a line goes to the full mapping, which also composes it.
        for (size_t i = 0; i < length; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) continue;
            if (c != 0xC3 || i + 1 >= length) return false;
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next < 0x80 || next > 0xBF) return false;
            ++i;
        }
        for (size_t i = 0; i < length; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (c >= 'A' && c <= 'Z') {
                text[i] = static_cast<char>(c - 'A' + 'a');
            } else if (c == 0xC3) {
                auto next = static_cast<unsigned char>(text[i + 1]);
                // "Ä" is C3 84 and becomes C3 A4, "ä". "ß", C3 9F, lies just past the range and
                // stays as it is.
                if (next >= 0x80 && next <= 0x9E && next != 0x97) text[i + 1] = static_cast<char>(next + 0x20);
                ++i;
            }
        }
        return true;
    }

    void loadSpellers() {
        for (const char* name : {"de_DE", "en_US"}) {
            std::string base = std::string("/usr/share/hunspell/") + name;
            std::ifstream aff(base + ".aff"), dic(base + ".dic");
            // A language counts when both its files open. With no dictionary at all, spellChecks
            // answers false for every word.
            if (!aff || !dic) continue;
            spellers_.push_back(std::make_unique<Hunspell>((base + ".aff").c_str(), (base + ".dic").c_str()));
        }
    }

    std::once_flag listsLoaded_, spellersLoaded_;
    // A deque leaves its strings in place when it grows at the end. A vector would move them, and
    // views into short strings stored inside the string object would dangle.
    std::deque<std::string> buffers_, others_;  // stable storage for the views
    FlatWordSet words_;
    std::vector<std::unique_ptr<Hunspell>> spellers_;
};

bool isPersonal(const std::string& word, const TextQuality::PersonalWords& personal) {
    // The set holds lower-case NFC words, so the word is brought to that form first. An empty set
    // spares the conversion.
    return !personal.empty() && personal.count(lowerCaseWord(word)) > 0;
}

// Lines at line feeds, empty ones dropped. A carriage return before a line feed forms one
// character with it, so such a pair does not split.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    size_t start = 0;
    for (size_t at = 0; at <= text.size(); ++at) {
        // The end of the text closes the last line. "a\nb\r\nc" gives "a" and "b\r\nc", the second
        // still holding its line break.
        bool split = at == text.size() || (text[at] == '\n' && (at == 0 || text[at - 1] != '\r'));
        if (!split) continue;
        if (at > start) result.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return result;
}

}  // namespace

std::unique_ptr<WordSource> makeSystemWordSource() {
    return std::make_unique<SystemWordSource>();
}

KnownWords::KnownWords(std::unique_ptr<WordSource> source) : source_(std::move(source)) {}

KnownWords& KnownWords::system() {
    static KnownWords shared(makeSystemWordSource());
    return shared;
}

bool KnownWords::isKnown(std::string_view word) {
    std::string key = Unicode::nfc(word);
    // Held while the source is asked too, so one thread at a time uses the Hunspell objects.
    // Callers arriving while the lists load wait here.
    std::lock_guard lock(mutex_);
    if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    // The word lists come first. A three-letter word missing from them is unknown without the
    // spell checkers being asked.
    bool known = source_->inWordList(lowerCaseWord(key)) ||
                 (plainLetters(key) && Unicode::graphemeCount(key) >= 4 && source_->spellChecks(key));
    // Misses are cached as well, so repeated letter salad costs one spell check per distinct form.
    cache_.emplace(std::move(key), known);
    return known;
}

namespace TextQuality {

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::string piece;
    size_t length = 0;
    auto close = [&] {
        if (length >= 2) {
            // The second comparison spares scripts without case, whose text equals its own
            // upper-case form. "NASA" is dropped, a run of Chinese characters is kept.
            bool allCapitals = Unicode::uppercased(piece) == piece && Unicode::lowercased(piece) != piece;
            if (!allCapitals) result.push_back(piece);
        }
        piece.clear();
        length = 0;
    };
    for (const auto& character : Unicode::graphemes(text)) {
        if (Unicode::isLetter(character)) {
            piece += character;
            ++length;
        } else {
            close();
        }
    }
    // A word that reaches the end of the text has no following character to close it.
    close();
    return result;
}

bool isKnown(std::string_view word) {
    return KnownWords::system().isKnown(word);
}

Letters letters(std::string_view text, const PersonalWords& personal, KnownWords& known) {
    Letters count;
    for (const auto& word : words(text)) {
        auto length = static_cast<long long>(Unicode::graphemeCount(word));
        // Digits, single letters and all-capital runs count on neither side, as words() leaves
        // them out. "Haus qwrt" with only "Haus" known gives 4 of 8.
        count.total += length;
        if (isPersonal(word, personal) || known.isKnown(word)) count.known += length;
    }
    return count;
}

Letters letters(std::string_view text, const PersonalWords& personal) {
    return letters(text, personal, KnownWords::system());
}

bool keeps(std::string_view line, const PersonalWords& personal, KnownWords& known, Date now,
           std::string_view timeZone) {
    Letters count = letters(line, personal, known);
    // Comes before the date test, so a line without words goes even if its digits form a date. It
    // also keeps the division below from meeting zero.
    if (count.total < 1) return false;
    bool knownWord = false;
    for (const auto& word : words(line)) {
        // A known two-letter word adds to the share but cannot carry a line by itself.
        if (Unicode::graphemeCount(word) >= 3 && (isPersonal(word, personal) || known.isKnown(word))) {
            knownWord = true;
            break;
        }
    }
    if (DateFinder::date(line, now, timeZone)) return true;
    // One known word of 4 letters keeps a line of 13 counted letters (0.31) but not one of 14
    // (0.29).
    return knownWord && static_cast<double>(count.known) / static_cast<double>(count.total) >= 0.3;
}

bool keeps(std::string_view line, const PersonalWords& personal) {
    return keeps(line, personal, KnownWords::system(), std::chrono::system_clock::now());
}

std::string clean(std::string_view text, const PersonalWords& personal, KnownWords& known, Date now,
                  std::string_view timeZone) {
    auto all = lines(text);
    Letters page;
    for (auto line : all) {
        Letters count = letters(line, personal, known);
        page.known += count.known;
        page.total += count.total;
    }
    // The page is judged before its lines: with 24 of 100 letters known the result is empty, even
    // if one line would pass alone. Testing for zero first avoids the division.
    if (page.total == 0 || static_cast<double>(page.known) / static_cast<double>(page.total) < 0.25) return {};
    std::string result;
    bool first = true;
    for (auto line : all) {
        if (!keeps(line, personal, known, now, timeZone)) continue;
        // The separator goes in front of each kept line but the first, so dropped lines leave no
        // blank ones and the text has no added line feed at its end.
        if (!first) result += '\n';
        result += line;
        first = false;
    }
    return result;
}

std::string clean(std::string_view text, const PersonalWords& personal) {
    return clean(text, personal, KnownWords::system(), std::chrono::system_clock::now());
}

}  // namespace TextQuality
}  // namespace tavrin
