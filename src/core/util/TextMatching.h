#pragma once
// Text comparisons the note service shares between lookup, vocabulary edits and reading.
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::TextMatching {

// Unicode case folding without a locale, in canonical composition: equal for texts that
// differ only in case (accents still count).
std::string caseFolded(std::string_view text);
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Splits at every Unicode White_Space character, dropping empty pieces.
std::vector<std::string> splitAtWhiteSpace(std::string_view text);

}  // namespace tavrin::TextMatching
