/*
 * Provides the UTF-8 text operations built on ICU: cleaning, segmentation, normalization, case
 * mapping, folding, trimming and classification. Texts travel either through ICU's UTF-16 strings,
 * for work needing whole-text rules, or through code points, for trimming by character. The break
 * iterator and the folding transliterator are costly to make, so they are kept between calls, with
 * a separate working instance for each thread. Malformed input is replaced by U+FFFD on the way
 * rather than reported.
 */
#include "core/util/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <memory>
#include <stdexcept>

namespace tavrin::Unicode {
namespace {

icu::UnicodeString toIcu(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The instance belongs to ICU and is shared, so it is returned by reference and must not be
// deleted.
const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer) throw std::runtime_error("ICU NFC is not available");
    return *normalizer;
}

}  // namespace

std::string sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size()), at = 0;
    while (at < length) {
        int32_t start = at;
        UChar32 c;
        // U8_NEXT advances `at` past the sequence and sets `c` negative when it is malformed.
        // Valid sequences are copied from their original bytes, so well-formed text comes back
        // unchanged.
        U8_NEXT(bytes, at, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.data() + start, static_cast<size_t>(at - start));
    }
    return out;
}

namespace {
// Creating a break iterator costs far more than using one; each thread keeps its own.
icu::BreakIterator& characterBreaks() {
    // If creation throws, the variable stays uninitialised and the next call on this thread tries
    // again.
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU break iterator is not available");
        return made;
    }();
    return *breaks;
}
}  // namespace

std::vector<std::string> graphemes(std::string_view text) {
    std::vector<std::string> clusters;
    icu::UnicodeString string = toIcu(text);
    icu::BreakIterator& breaks = characterBreaks();
    // The iterator refers to `string` instead of copying it, so the string must stay alive and
    // unchanged while the loop runs. The iterator is also shared by the calls on this thread, so
    // its position must not be relied on between them.
    breaks.setText(string);
    int32_t start = breaks.first();
    // Boundaries are UTF-16 offsets. For "e", a combining acute and "x" they are 0, 2 and 3, which
    // gives the pieces [0, 2) and [2, 3): the accent stays with its letter. Empty text has no
    // boundary after the first and gives no pieces.
    for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; start = end, end = breaks.next())
        clusters.push_back(toUtf8(icu::UnicodeString(string, start, end - start)));
    breaks.setText(icu::UnicodeString());
    return clusters;
}

size_t graphemeCount(std::string_view text) {
    icu::UnicodeString string = toIcu(text);
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(string);
    size_t count = 0;
    // The boundary at the start is not counted, so the number of later boundaries equals the
    // number of clusters, and empty text gives 0.
    breaks.first();
    while (breaks.next() != icu::BreakIterator::DONE) ++count;
    breaks.setText(icu::UnicodeString());
    return count;
}

namespace {
// Returns a negative value for empty text or a malformed first sequence. The callers test for that
// before asking ICU for a property, so such input is neither letter, number nor white space.
UChar32 firstScalar(std::string_view character) {
    if (character.empty()) return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    int32_t at = 0;
    UChar32 c;
    U8_NEXT(bytes, at, static_cast<int32_t>(character.size()), c);
    return c;
}
}  // namespace

bool isLetter(std::string_view character) {
    UChar32 c = firstScalar(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

// Any numeric type counts, so fractions such as ½ qualify as well as decimal digits.
bool isNumber(std::string_view character) {
    UChar32 c = firstScalar(character);
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(std::string_view character) {
    UChar32 c = firstScalar(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfcNormalizer().normalize(toIcu(text), status);
    // On an ICU failure the text is still returned as valid UTF-8, though not composed.
    if (U_FAILURE(status)) return sanitized(text);
    return toUtf8(normalized);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Identical bytes need no normalization, which spares the common case two conversions.
    return a == b || nfc(a) == nfc(b);
}

std::string lowercased(std::string_view text) {
    return toUtf8(toIcu(text).toLower(icu::Locale::getRoot()));
}

// The result may be longer than the input: "ß" becomes "SS".
std::string uppercased(std::string_view text) {
    return toUtf8(toIcu(text).toUpper(icu::Locale::getRoot()));
}

std::string folded(std::string_view text) {
    // Decompose, drop combining marks (diacritics), fold width and case, recompose.
    static const std::unique_ptr<icu::Transliterator> fold = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Decomposition must come before the removal, since a precomposed "é" holds no separate
        // mark to remove. The final NFC joins what is still decomposed, such as Hangul syllables.
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            "NFD; [:Nonspacing Mark:] Remove; Fullwidth-Halfwidth; NFC", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU transliterator is not available");
        return t;
    }();
    icu::UnicodeString string = toIcu(text);
    // Transliterator::transliterate is const but not documented as thread safe: each thread
    // keeps a clone of its own (cloning per call costs more than the folding of a page).
    thread_local const std::unique_ptr<icu::Transliterator> local(fold->clone());
    local->transliterate(string);
    // Case goes last, once width is settled: fullwidth "Ａ" becomes "A" above and "a" here.
    string.foldCase(U_FOLD_CASE_DEFAULT);
    return toUtf8(string);
}

bool isWhiteSpace(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// The no-break space U+00A0 counts, as its category is Zs; a line feed does not.
bool isSpaceOrTab(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string trimmedSpacesAndTabs(std::string_view text) {
    // Most texts begin and end in ASCII, where only space and tab count.
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    text = text.substr(begin, end - begin);
    // A blank outside ASCII can stand at an end only if the byte there is 0x80 or more. Both ends
    // must therefore be ASCII to skip the slower decoding; with a no-break space at either end the
    // code point loops below finish the trimming.
    const bool asciiEnds = text.empty() || (static_cast<unsigned char>(text.front()) < 0x80 &&
                                            static_cast<unsigned char>(text.back()) < 0x80);
    if (asciiEnds) return sanitized(text);
    std::u32string points = toUtf32(text);
    size_t first = 0, last = points.size();
    while (first < last && isSpaceOrTab(points[first])) ++first;
    while (last > first && isSpaceOrTab(points[last - 1])) --last;
    return fromUtf32(std::u32string_view(points).substr(first, last - first));
}

std::string trimmed(std::string_view text) {
    std::u32string points = toUtf32(text);
    size_t start = 0, end = points.size();
    while (start < end && isWhiteSpace(points[start])) ++start;
    while (end > start && isWhiteSpace(points[end - 1])) --end;
    // Nothing to cut, so encoding the points again is avoided; sanitized still replaces malformed
    // bytes, as the other path does.
    if (start == 0 && end == points.size()) return sanitized(text);
    return fromUtf32(std::u32string_view(points).substr(start, end - start));
}

std::u32string toUtf32(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so the byte count is an upper bound and the loop
    // needs no reallocation.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size()), at = 0;
    while (at < length) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string fromUtf32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        uint8_t buffer[4];
        int32_t length = 0;
        [[maybe_unused]] UBool error = false;
        // Surrogates and values above 0x10FFFF have no UTF-8 form. Replacing them first means
        // U8_APPEND cannot fail and four bytes suffice.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), error);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    }
    return out;
}

}  // namespace tavrin::Unicode
