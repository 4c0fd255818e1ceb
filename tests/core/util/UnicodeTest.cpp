#include "core/util/Unicode.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Unicode, GraphemesNormalisationAndCase) {
    EXPECT_EQ(Unicode::graphemeCount("e\xCC\x81"
                                     "a"),
              2u);                                                              // e + combining acute, a
    EXPECT_EQ(Unicode::graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1u);  // thumbs up + skin tone
    EXPECT_EQ(Unicode::nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_TRUE(Unicode::canonicallyEqual("e\xCC\x81", "\xC3\xA9"));
    EXPECT_FALSE(Unicode::canonicallyEqual("e", "\xC3\xA9"));
    EXPECT_EQ(Unicode::uppercased("stra\xC3\x9F"
                                  "e"),
              "STRASSE");                      // full mapping
    EXPECT_EQ(Unicode::lowercased("I"), "i");  // never the Turkish dotless i
    EXPECT_EQ(Unicode::folded("\xC3\x84pfel"), "apfel");
    EXPECT_EQ(Unicode::trimmed("\xC2\xA0 x y\n\xE2\x80\x83"), "x y");  // NBSP and em space
    EXPECT_EQ(Unicode::sanitized("a\xC3"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavrin
