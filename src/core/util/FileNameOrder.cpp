#include "core/util/FileNameOrder.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <stdexcept>

namespace tavrin {

namespace {

UCollator* makeCollator(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale, &status);
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
    }
    if (U_FAILURE(status) || !collator) throw std::runtime_error("cannot create a collator");
    // Secondary strength ignores case but keeps accents apart.
    ucol_setStrength(collator, UCOL_SECONDARY);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    return collator;
}

// Without a user locale (LANG=C) ICU reports "en_US_POSIX", whose collation orders ASCII by
// code point and so puts every capital first; the root collation is the neutral choice there.
const char* collationLocale(const char* locale) {
    std::string_view name = locale ? locale : "";
    if (name.empty() || name.starts_with("en_US_POSIX") || name == "c" || name == "posix") return "";
    return locale;
}

}  // namespace

FileNameOrder::FileNameOrder() : collator_(makeCollator(collationLocale(uloc_getDefault()))) {}
FileNameOrder::FileNameOrder(const char* locale) : collator_(makeCollator(collationLocale(locale))) {}
FileNameOrder::~FileNameOrder() {
    ucol_close(collator_);
}

int FileNameOrder::compare(std::string_view a, std::string_view b) const {
    UErrorCode status = U_ZERO_ERROR;
    auto result = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                   static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace tavrin
