/*
 * Compares and splits UTF-8 text by Unicode rules, using ICU for case folding and the Unicode
 * helpers for the rest. Equality is decided on folded, composed copies of both texts.
 */
#include "core/util/TextMatching.h"

#include "core/util/Unicode.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tavrin::TextMatching {
std::string caseFolded(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    unicode.toUTF8String(out);
    // Folding can leave decomposed sequences, so composing must come last for equal texts to have
    // equal bytes.
    return Unicode::nfc(out);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return caseFolded(a) == caseFolded(b);
}

std::vector<std::string> splitAtWhiteSpace(std::string_view text) {
    std::vector<std::string> pieces;
    std::u32string current;
    for (char32_t c : Unicode::toUtf32(text)) {
        if (Unicode::isWhiteSpace(c)) {
            // A run of several blanks, or one at the start, leaves nothing collected and adds no
            // piece.
            if (!current.empty()) pieces.push_back(Unicode::fromUtf32(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces.push_back(Unicode::fromUtf32(current));
    return pieces;
}

}  // namespace tavrin::TextMatching
