/*
 * Tests the filter that drops unreadable lines from recognised text by the share of letters that
 * belong to known words. A fixed word source sits behind KnownWords and counts the lookups that
 * reach it, which makes the cache and the spell checker's limits visible. The fixture passes that
 * source and a fixed date to TextQuality::clean, so its results do not depend on the machine or
 * the day. The SystemWords tests use the installed word lists and spell checkers instead.
 */
#include "core/recognition/TextQuality.h"
#include "core/util/Calendar.h"

#include <gtest/gtest.h>
#include <set>

namespace tavrin {
namespace {

// A fixed word set, counting what reaches it.
class FixedWords : public WordSource {
public:
    // The counters stay with the caller, because the source itself is moved into KnownWords and
    // can't be asked afterwards.
    FixedWords(std::set<std::string> list, std::set<std::string> spelled, int* listCalls, int* spellCalls)
        : list_(std::move(list)), spelled_(std::move(spelled)), listCalls_(listCalls), spellCalls_(spellCalls) {}
    bool inWordList(std::string_view lower) override {
        ++*listCalls_;
        return list_.count(std::string(lower)) > 0;
    }
    bool spellChecks(std::string_view word) override {
        ++*spellCalls_;
        return spelled_.count(std::string(word)) > 0;
    }

private:
    std::set<std::string> list_, spelled_;
    int *listCalls_, *spellCalls_;
};

class TextQualityTest : public ::testing::Test {
protected:
    // Declared before known, so they are destroyed after the source that holds pointers to them.
    int listCalls = 0, spellCalls = 0;
    KnownWords known{std::make_unique<FixedWords>(std::set<std::string>{"haus", "baum", "tisch", "the", "am", "im"},
                                                  std::set<std::string>{"Hauses", "Häuser"}, &listCalls, &spellCalls)};
    Date now = *Calendar::noon(2024, 6, 1, "UTC");

    std::string clean(const std::string& text, const TextQuality::PersonalWords& personal = {}) {
        return TextQuality::clean(text, personal, known, now, "UTC");
    }
};

TEST_F(TextQualityTest, Words) {
    using V = std::vector<std::string>;
    // The hyphen splits a word, 3x and the single a give none, and ABC and ÄÖÜ go as pure
    // capitals.
    EXPECT_EQ(TextQuality::words("Haus, 3x Baum-Tisch a ABC Ab ÄÖÜ straße"),
              (V{"Haus", "Baum", "Tisch", "Ab", "straße"}));
    EXPECT_EQ(TextQuality::words("12.3. -- !"), V{});
    EXPECT_EQ(TextQuality::words("日本 語"), (V{"日本"}));  // letters without case stay
}

TEST_F(TextQualityTest, ThresholdTable) {
    struct Case {
        const char* text;
        const char* kept;
    };
    // Two shares decide: known letters over the whole page (at least 0.25) and over a line (at
    // least 0.3). In "Haus xqzvbk\nqwrtzp" the page has 4 of 16, exactly 0.25; the first line has
    // 4 of 10 and stays, the second 0 of 6 and goes. The CR LF text counts as one line with 8 of
    // 16 letters known, so its unknown half survives.
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"\n\n", ""},
             {"the xqzvbkl", "the xqzvbkl"},                    // line share exactly 0.3 stays
             {"the xqzvbklm", ""},                              // 3 of 11
             {"Haus xqzvbk\nqwrtzp", "Haus xqzvbk"},            // page share exactly 0.25 passes
             {"Haus xqzvbk\nqwrtzpk", ""},                      // 4 of 17: the whole page goes
             {"Haus Baum\nam im xq", "Haus Baum"},              // 2-letter known words keep no line
             {"Haus Baum Tisch\n5.3.2024", "Haus Baum Tisch"},  // a date without words goes
             {"Haus Baum Tisch\n5.3.2024 xqzv", "Haus Baum Tisch\n5.3.2024 xqzv"},
             {"Haus Baum Tisch\nABC DEF", "Haus Baum Tisch"},     // only capitals: no words
             {"Haus Baum\r\nxqzvbkpl", "Haus Baum\r\nxqzvbkpl"},  // CR LF does not split
             {"Haus Baum Tisch\n   \nTisch", "Haus Baum Tisch\nTisch"},
             {"Hauses xqzvbk", "Hauses xqzvbk"},  // known through the spell checker
         }) {
        EXPECT_EQ(clean(c.text), c.kept) << c.text;
    }
}

TEST_F(TextQualityTest, PersonalWordsCountAsKnownInLowerCase) {
    EXPECT_EQ(clean("Zettelkasten qwrt"), "");
    EXPECT_EQ(clean("Zettelkasten qwrt", {"zettelkasten"}), "Zettelkasten qwrt");
    // Known letters first, then the total: 12 + 2 of 12 + 4 + 2. Two-letter words do count here.
    EXPECT_EQ(TextQuality::letters("Zettelkasten qwrt am", {"zettelkasten"}, known), (TextQuality::Letters{14, 18}));
}

TEST_F(TextQualityTest, SpellCheckerOnlyForPlainLettersOfFourOrMore) {
    EXPECT_FALSE(known.isKnown("Xyz"));       // three letters: not spell-checked
    EXPECT_FALSE(known.isKnown("Añoranza"));  // ñ is not a plain letter
    EXPECT_EQ(spellCalls, 0);
    EXPECT_TRUE(known.isKnown("Hauses"));
    EXPECT_EQ(spellCalls, 1);
}

TEST_F(TextQualityTest, CacheKeepsCaseButMergesCanonicallyEqualForms) {
    EXPECT_TRUE(known.isKnown("Haus"));
    EXPECT_TRUE(known.isKnown("haus"));
    EXPECT_EQ(listCalls, 2);  // Haus and haus are tested separately
    EXPECT_TRUE(known.isKnown("Haus"));
    EXPECT_EQ(listCalls, 2);
    EXPECT_TRUE(known.isKnown("H\u00e4user"));
    // The sum of both counters shows a new lookup of either kind.
    int calls = listCalls + spellCalls;
    EXPECT_TRUE(known.isKnown("Ha\u0308user"));  // the same word, decomposed
    EXPECT_EQ(listCalls + spellCalls, calls);
}

TEST(SystemWords, RealWordListsAndHunspell) {
    auto source = makeSystemWordSource();
    EXPECT_TRUE(source->inWordList("haus"));
    EXPECT_TRUE(source->inWordList("house"));
    EXPECT_TRUE(source->inWordList("straße"));
    EXPECT_FALSE(source->inWordList("xqzvbk"));
    // Inflected and compound forms the lists lack, which the spell checkers accept.
    EXPECT_TRUE(source->spellChecks("Haustürschlüssel"));
    // Either spelling will do, since the installed English dictionary may be British or American.
    EXPECT_TRUE(source->spellChecks("recognising") || source->spellChecks("recognizing"));
    EXPECT_FALSE(source->spellChecks("Xqzvbkpl"));
}

TEST(SystemWords, CleanKeepsLanguageAndDropsSalad) {
    // The middle line has no known word among its 12 letters, while the other two lines carry the
    // page share.
    std::string text = "Heute gehen wir einkaufen\nxkcd qwzt prrt\nMeeting with the team";
    EXPECT_EQ(TextQuality::clean(text, {}), "Heute gehen wir einkaufen\nMeeting with the team");
}

}  // namespace
}  // namespace tavrin
