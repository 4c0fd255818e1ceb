/*
 * Learns from confirmed corrections which words are personal, which misreadings recur and how the
 * error rate develops by month. The constructor does all of this in order: it sorts the confirmed
 * corrections by date, filters the vocabulary, counts the pairs that replacedWords finds, keeps
 * the repeated ones as substitutions, sums distance() per month and copies the results into the
 * report. apply() looks words up by the same composed core that replacedWords extracts, so a
 * learned pair finds its word inside punctuation. The JSON functions at the end store and read the
 * report.
 */
#include "core/learning/Learning.h"

#include "core/recognition/TextQuality.h"
#include "core/util/Calendar.h"
#include "core/util/Json.h"
#include "core/util/RecordJson.h"
#include "core/util/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace tavrin {
namespace {

using Characters = std::vector<std::string>;

// The key for comparing words regardless of case and of whether accents are composed or separate.
std::string lowerNfc(std::string_view text) {
    return Unicode::nfc(Unicode::lowercased(text));
}

// Pieces between runs of whitespace, empty ones dropped.
std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> result;
    std::string piece;
    for (const auto& character : Unicode::graphemes(text)) {
        if (Unicode::isWhiteSpace(character)) {
            if (!piece.empty()) result.push_back(std::move(piece));
            // Gives the moved-from string a defined empty state before it is filled again.
            piece.clear();
        } else {
            piece += character;
        }
    }
    if (!piece.empty()) result.push_back(std::move(piece));
    return result;
}

// Turns each run of whitespace into one space and trims the ends, so differences in line breaks or
// indentation do not count as recognition errors.
std::string normalisedSpaces(std::string_view text) {
    std::string joined;
    for (const auto& piece : pieces(text)) joined += (joined.empty() ? "" : " ") + piece;
    return joined;
}

bool hasLetter(std::string_view text) {
    for (const auto& character : Unicode::graphemes(text))
        if (Unicode::isLetter(character)) return true;
    return false;
}

// Where the core of a list of characters starts and ends (end exclusive); start == end when
// there is no letter and no number.
std::pair<size_t, size_t> coreRange(const Characters& characters) {
    // Punctuation inside a word stays because only the ends are trimmed: the core of "(don't)," is
    // "don't".
    auto counts = [](const std::string& c) { return Unicode::isLetter(c) || Unicode::isNumber(c); };
    size_t start = 0;
    while (start < characters.size() && !counts(characters[start])) ++start;
    if (start == characters.size()) return {0, 0};
    // This scan stops at the latest at the character found above, so the range holds at least one
    // character.
    size_t end = characters.size();
    while (end > start && !counts(characters[end - 1])) --end;
    return {start, end};
}

std::string join(const Characters& characters, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += characters[i];
    return text;
}

// Texts ordered by their scalar values after canonical composition.
bool textLess(const std::string& a, const std::string& b) {
    // Comparing UTF-8 bytes as unsigned values, as std::string does, gives the same order as
    // comparing scalar values.
    return Unicode::nfc(a) < Unicode::nfc(b);
}

}  // namespace

std::string Learning::core(std::string_view text) {
    Characters characters = Unicode::graphemes(text);
    auto [start, end] = coreRange(characters);
    return join(characters, start, end);
}

// Counts insertions, deletions and replacements of whole characters. For "recieve" and "receive"
// the shared "rec" and "ve" are cut off, and "ie" against "ei" leaves a distance of 2; a swap of
// neighbours is no single edit.
long long Learning::distance(const Characters& a, const Characters& b) {
    // Leading and trailing characters the two share take no part in any edit.
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    size_t suffix = 0;
    // The suffix may not reach into the prefix: "aa" and "aaa" share a prefix of 2, and counting a
    // suffix as well would make the lengths below wrap around.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const size_t n = a.size() - prefix - suffix, m = b.size() - prefix - suffix;
    // An empty middle means the other one is inserted or deleted whole. Past these two checks both
    // lengths are at least 1, which bitParallelDistance needs for its shift by m - 1.
    if (n == 0) return static_cast<long long>(m);
    if (m == 0) return static_cast<long long>(n);
    // The shorter text is the pattern whose columns are bit vectors.
    if (n < m) return bitParallelDistance(b, prefix, m, a, prefix, n);
    // The arguments may trade places because the distance is the same in both directions.
    return bitParallelDistance(a, prefix, n, b, prefix, m);
}

// Myers' bit-vector edit distance in Hyyrö's form for patterns longer than one machine word:
// the pattern's column of the table is kept as vertical +1/-1 delta bits, 64 rows per block,
// and each text character advances every block with a few word operations, the horizontal
// delta carried from one block to the next. Time n * ceil(m / 64) block steps; memory two
// words per block plus, per block, the match masks of the characters the block holds.
long long Learning::bitParallelDistance(const Characters& text, size_t textStart, size_t n, const Characters& pattern,
                                        size_t patternStart, size_t m) {
    using Word = uint64_t;
    constexpr size_t bits = 64;
    // Rounds up: 64 pattern characters need one block, 65 need two.
    const size_t blocks = (m + bits - 1) / bits;

    // Characters as small numbers; the text's characters that the pattern lacks never match.
    std::unordered_map<std::string_view, uint32_t> codes;
    std::vector<uint32_t> patternCodes(m);
    // A repeated character keeps its first number, so "hallo" becomes 0 1 2 2 3. The map's keys
    // are views into the pattern, which outlives them.
    for (size_t i = 0; i < m; ++i)
        patternCodes[i] =
            codes.try_emplace(pattern[patternStart + i], static_cast<uint32_t>(codes.size())).first->second;
    std::vector<std::unordered_map<uint32_t, Word>> matches(blocks);
    // Row i is bit i % 64 of block i / 64, so row 70 is bit 6 of block 1.
    for (size_t i = 0; i < m; ++i) matches[i / bits][patternCodes[i]] |= Word{1} << (i % bits);

    // Before any text the column reads 0, 1, ..., m: each row is one more than the row above,
    // hence all plus bits set and no minus bits. Its bottom cell is m, the starting score.
    std::vector<Word> plus(blocks, ~Word{0}), minus(blocks, 0);
    // The pattern's last row within the last block: bit 5 for m = 70. Bits above it are padding
    // and cannot affect it, because carries and shifts only move upwards.
    const Word lastRow = Word{1} << ((m - 1) % bits);
    long long score = static_cast<long long>(m);
    for (size_t j = 0; j < n; ++j) {
        const auto code = codes.find(text[textStart + j]);
        int carry = 1;  // the top row of the table grows by one per text character
        for (size_t block = 0; block < blocks; ++block) {
            // Stays 0 when the pattern, or just this block, lacks the character.
            Word equal = 0;
            if (code != codes.end()) {
                const auto mask = matches[block].find(code->second);
                if (mask != matches[block].end()) equal = mask->second;
            }
            const Word pv = plus[block], mv = minus[block];
            // Must use the match mask before a negative carry is added to it in the next step;
            // that carry belongs to the horizontal deltas only.
            const Word xv = equal | mv;
            if (carry < 0) equal |= 1;
            // The addition carries each match upwards through the run of plus bits above it, which
            // handles a whole diagonal run without a loop over rows.
            const Word xh = (((equal & pv) + pv) ^ pv) | equal;
            Word ph = mv | ~(xh | pv);
            Word mh = pv & xh;
            const Word high = block + 1 == blocks ? lastRow : Word{1} << (bits - 1);
            // Read before the shifts below, which move the block's top bit out of the word.
            const int out = (ph & high) ? 1 : (mh & high) ? -1 : 0;
            // Moves each horizontal delta to the following row, where the new vertical deltas need
            // it; the freed lowest bit takes the carry from the block before.
            ph <<= 1;
            mh <<= 1;
            if (carry < 0)
                mh |= 1;
            else if (carry > 0)
                ph |= 1;
            plus[block] = mh | ~(xv | ph);
            minus[block] = ph & xv;
            carry = out;
        }
        // After the last block the carry is the change in the table's bottom row. For text "ie"
        // and pattern "ei" the score goes 2, 1, 2.
        score += carry;
    }
    return score;
}

// Aligns the two texts by their longest common sequence of words and pairs up the words in the
// gaps. "the qick fox" against "the quick fox" gives just ("qick", "quick").
std::vector<std::pair<std::string, std::string>> Learning::replacedWords(std::string_view from, std::string_view to) {
    std::vector<std::string> R, C, rKeys, cKeys;
    for (const auto& piece : pieces(from)) R.push_back(core(piece));
    for (const auto& piece : pieces(to)) C.push_back(core(piece));
    const size_t r = R.size(), c = C.size();
    std::vector<std::pair<std::string, std::string>> pairs;
    // The product is taken as double so that it cannot wrap around before the comparison. Texts
    // whose table would exceed the limit teach no pairs at all.
    if (r == 0 || c == 0 || static_cast<double>(r) * static_cast<double>(c) > static_cast<double>(alignmentCells))
        return pairs;
    // Comparison uses the composed keys, while R and C keep the written forms that end up in the
    // pairs.
    for (const auto& word : R) rKeys.push_back(Unicode::nfc(word));
    for (const auto& word : C) cKeys.push_back(Unicode::nfc(word));

    // T(i, j) is the number of words the rest of both texts, from i and j on, have in common in
    // order. The extra last row and column stay 0, and filling runs backwards because each cell
    // needs its neighbours below and to the right.
    std::vector<long long> table((r + 1) * (c + 1), 0);
    auto T = [&](size_t i, size_t j) -> long long& { return table[i * (c + 1) + j]; };
    for (size_t i = r; i-- > 0;)
        for (size_t j = c; j-- > 0;)
            T(i, j) = rKeys[i] == cKeys[j] ? T(i + 1, j + 1) + 1 : std::max(T(i + 1, j), T(i, j + 1));

    std::vector<size_t> removed, inserted;
    auto close = [&] {
        // A gap with unequal counts is ambiguous and gives nothing: "to day" corrected to "today"
        // removes two words and inserts one. Words are otherwise paired by position, and a pair
        // without a letter on both sides, such as "12" and "17", is left out.
        if (removed.size() == inserted.size()) {
            for (size_t k = 0; k < removed.size(); ++k) {
                const auto &wrong = R[removed[k]], &right = C[inserted[k]];
                if (rKeys[removed[k]] != cKeys[inserted[k]] && hasLetter(wrong) && hasLetter(right))
                    pairs.emplace_back(wrong, right);
            }
        }
        removed.clear();
        inserted.clear();
    };
    size_t i = 0, j = 0;
    // Every round consumes a word or returns. The walk follows the larger table value and takes
    // the insertion on a tie, so the same texts give the same pairs. A match or the end of both
    // texts closes the gap.
    while (true) {
        if (i < r && j < c && rKeys[i] == cKeys[j]) {
            close();
            ++i, ++j;
        } else if (i == r && j == c) {
            close();
            return pairs;
        } else if (i == r) {
            inserted.push_back(j++);
        } else if (j == c) {
            removed.push_back(i++);
        } else if (T(i, j + 1) >= T(i + 1, j)) {
            inserted.push_back(j++);
        } else {
            removed.push_back(i++);
        }
    }
}

std::string Learning::apply(const std::vector<Substitution>& substitutions, std::string_view text) {
    if (substitutions.empty()) return std::string(text);
    std::unordered_map<std::string, std::string> map;
    // emplace keeps the first entry when two substitutions share a wrong form. The key keeps its
    // case, so an entry for "teh" does not touch "Teh".
    for (const auto& substitution : substitutions) map.emplace(Unicode::nfc(substitution.wrong), substitution.right);

    std::string output;
    Characters word;
    auto close = [&] {
        auto [start, end] = coreRange(word);
        // An empty word or one of punctuation alone has no core and is copied unchanged.
        auto found = start < end ? map.find(Unicode::nfc(join(word, start, end))) : map.end();
        if (found != map.end()) {
            // Only the core is exchanged, so "teh," becomes "the,". The replacement is not looked
            // up again, which keeps substitutions from chaining.
            output += join(word, 0, start) + found->second + join(word, end, word.size());
        } else {
            output += join(word, 0, word.size());
        }
        word.clear();
    };
    for (auto& character : Unicode::graphemes(text)) {
        if (Unicode::isWhiteSpace(character)) {
            close();
            // Whitespace is copied as it stands, so line breaks and indentation survive.
            output += character;
        } else {
            word.push_back(std::move(character));
        }
    }
    // The last word has no whitespace after it to close it.
    close();
    return output;
}

Learning::Learning(const std::vector<Correction>& corrections, const CorrectionStore::Vocabulary& edits,
                   KnownWords* known, std::string_view timeZone) {
    // A caller's own word source takes precedence; a null pointer means the system's.
    KnownWords& words = known ? *known : KnownWords::system();

    std::vector<const Correction*> confirmed;
    for (const auto& correction : corrections)
        if (correction.confirmed) confirmed.push_back(&correction);
    // Oldest first, with equal dates in input order. The steps below depend on it wherever the
    // first written form wins.
    std::stable_sort(confirmed.begin(), confirmed.end(),
                     [](const Correction* a, const Correction* b) { return a->date < b->date; });

    // Vocabulary: added words first, then unknown words of confirmed texts; the first written
    // form of a word wins, and removed words never enter.
    std::set<std::string> removed, added;
    // Removed words match in any case, added ones only in their exact composed form, as the filter
    // below requires.
    for (const auto& word : edits.removed) removed.insert(lowerNfc(word));
    for (const auto& word : edits.added) added.insert(Unicode::nfc(word));
    std::vector<std::string> candidates(edits.added.begin(), edits.added.end());
    for (const auto* correction : confirmed)
        for (auto& word : TextQuality::words(correction->text)) candidates.push_back(std::move(word));
    for (const auto& word : candidates) {
        std::string lower = lowerNfc(word);
        // Checked before the added words are let through, so a word both added and removed stays
        // out.
        if (personalWords_.count(lower) || removed.count(lower)) continue;
        // Words the user added skip the dictionary test, so they stay even if the dictionary knows
        // them.
        if (!added.count(Unicode::nfc(word)) && words.isKnown(word)) continue;
        personalWords_.insert(lower);
        vocabulary_.push_back(word);
    }

    // Observed pairs, counted under the canonical form of (wrong, right).
    std::map<std::pair<std::string, std::string>, size_t> slots;
    for (const auto* correction : confirmed) {
        for (auto& [wrong, right] : replacedWords(correction->recognized, correction->text)) {
            auto key = std::make_pair(Unicode::nfc(wrong), Unicode::nfc(right));
            // The map holds each pair's index in observedPairs_; for a new key that is the current
            // size, the place the next push_back fills. These indices no longer hold once the list
            // is sorted below.
            auto [slot, fresh] = slots.emplace(key, observedPairs_.size());
            if (fresh) observedPairs_.push_back({wrong, right, 0});
            observedPairs_[slot->second].count += 1;
        }
    }
    std::stable_sort(observedPairs_.begin(), observedPairs_.end(), [](const Substitution& a, const Substitution& b) {
        // Most frequent first, because the selection of substitutions takes the first pair for
        // each wrong form.
        if (a.count != b.count) return a.count > b.count;
        if (textLess(a.wrong, b.wrong) || textLess(b.wrong, a.wrong)) return textLess(a.wrong, b.wrong);
        return textLess(a.right, b.right);  // a fixed rule for equal counts of one misreading
    });

    std::set<std::string> taken;
    // A pair must occur twice to become a substitution, and each wrong form gets one. With "teh"
    // seen three times as "the" and twice as "ten", only "the" is kept.
    for (const auto& pair : observedPairs_)
        if (pair.count >= 2 && taken.insert(Unicode::nfc(pair.wrong)).second) substitutions_.push_back(pair);
    std::stable_sort(substitutions_.begin(), substitutions_.end(),
                     [](const Substitution& a, const Substitution& b) { return textLess(a.wrong, b.wrong); });

    // Error rate per month; every confirmed correction with both texts counts.
    struct Totals {
        long long pages = 0, edits = 0, characters = 0;
    };
    std::map<std::string, Totals> months;
    for (const auto* correction : confirmed) {
        if (correction->recognized.empty() || correction->text.empty()) continue;
        Characters recognized = Unicode::graphemes(Unicode::nfc(normalisedSpaces(correction->recognized)));
        Characters text = Unicode::graphemes(Unicode::nfc(normalisedSpaces(correction->text)));
        // Both texts are composed and split into whole characters first, so an accent stored
        // differently is no edit.
        const long long edits = distance(recognized, text);
        Totals& totals = months[Calendar::monthKey(correction->date, timeZone)];
        totals.pages += 1;
        totals.edits += edits;
        // The corrected text is the measure, so the rate can exceed 1 when the reading is much
        // longer.
        totals.characters += static_cast<long long>(text.size());
    }

    report_.vocabulary = vocabulary_;
    report_.substitutions = substitutions_;
    for (const auto& [month, totals] : months) {
        // Edits are summed before dividing: 3 in 100 characters and 1 in 300 give 4 / 400 = 0.01,
        // not the mean of two page rates. The zero case arises when the corrected texts hold only
        // whitespace.
        double rate =
            totals.characters == 0 ? 0.0 : static_cast<double>(totals.edits) / static_cast<double>(totals.characters);
        report_.errorRate.push_back({month, totals.pages, rate});
    }
    report_.confirmedCorrections = static_cast<long long>(confirmed.size());
    report_.unreviewedCorrections = static_cast<long long>(corrections.size() - confirmed.size());
}

void to_json(nlohmann::json& json, const Substitution& value) {
    json = {{"wrong", value.wrong}, {"right", value.right}, {"count", value.count}};
}

void from_json(const nlohmann::json& json, Substitution& value) {
    RecordJson::requireObject(json, "Substitution");
    // All members are read before the assignment, so a throw leaves the value unchanged.
    value = Substitution{RecordJson::requiredText(json, "wrong"), RecordJson::requiredText(json, "right"),
                         RecordJson::requiredInteger(json, "count")};
}

void to_json(nlohmann::json& json, const ErrorRate& value) {
    json = {{"month", value.month}, {"pages", value.pages}, {"characterErrorRate", value.characterErrorRate}};
}

void from_json(const nlohmann::json& json, ErrorRate& value) {
    RecordJson::requireObject(json, "ErrorRate");
    value = ErrorRate{RecordJson::requiredText(json, "month"), RecordJson::requiredInteger(json, "pages"),
                      RecordJson::requiredNumber(json, "characterErrorRate")};
}

void to_json(nlohmann::json& json, const LearningReport& value) {
    // The two lists of structs are converted element by element through the to_json functions
    // above.
    json = {{"vocabulary", value.vocabulary},
            {"substitutions", value.substitutions},
            {"errorRate", value.errorRate},
            {"confirmedCorrections", value.confirmedCorrections},
            {"unreviewedCorrections", value.unreviewedCorrections}};
}

void from_json(const nlohmann::json& json, LearningReport& value) {
    RecordJson::requireObject(json, "LearningReport");
    LearningReport decoded;
    decoded.vocabulary = RecordJson::requiredTexts(json, "vocabulary");
    const auto& substitutions = RecordJson::required(json, "substitutions");
    const auto& rates = RecordJson::required(json, "errorRate");
    // Needed before the loops, because iterating a JSON object would walk its values and a single
    // number would count as one element.
    if (!substitutions.is_array()) throw RecordJson::DecodeError("member \"substitutions\" is not a list");
    if (!rates.is_array()) throw RecordJson::DecodeError("member \"errorRate\" is not a list");
    // Each item goes through its own from_json, so one bad entry makes the whole report fail.
    for (const auto& item : substitutions) decoded.substitutions.push_back(item.get<Substitution>());
    for (const auto& item : rates) decoded.errorRate.push_back(item.get<ErrorRate>());
    decoded.confirmedCorrections = RecordJson::requiredInteger(json, "confirmedCorrections");
    decoded.unreviewedCorrections = RecordJson::requiredInteger(json, "unreviewedCorrections");
    // Assigned last, so a report that fails to decode leaves the caller's value as it was.
    value = std::move(decoded);
}

}  // namespace tavrin
