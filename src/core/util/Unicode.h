#pragma once
// Text as users see it: grapheme clusters, canonical equivalence, locale-independent
// case mapping and Unicode White_Space. All texts are UTF-8; invalid bytes read as U+FFFD.
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::Unicode {

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string sanitized(std::string_view text);

// The user-perceived characters (extended grapheme clusters) of the text.
std::vector<std::string> graphemes(std::string_view text);
size_t graphemeCount(std::string_view text);

// Canonical composition (NFC).
std::string nfc(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);

// Full case mappings of the root locale, so the user's locale never changes the result.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Case, diacritic and width insensitive form for matching (search).
std::string folded(std::string_view text);

bool isWhiteSpace(char32_t c);
// A space separator (general category Zs) or the horizontal tab: the blanks within a line.
bool isSpaceOrTab(char32_t c);
// Trims spaces and tabs (not line breaks) from both ends.
std::string trimmedSpacesAndTabs(std::string_view text);

// Tests of one user-perceived character by its first scalar: Alphabetic, a numeric type
// (decimal digits included), White_Space.
bool isLetter(std::string_view character);
bool isNumber(std::string_view character);
bool isWhiteSpace(std::string_view character);
// Trims Unicode White_Space (which includes line breaks) from both ends.
std::string trimmed(std::string_view text);

// Decodes UTF-8 into code points (invalid bytes become U+FFFD) and back.
std::u32string toUtf32(std::string_view text);
std::string fromUtf32(std::u32string_view text);

}  // namespace tavrin::Unicode
