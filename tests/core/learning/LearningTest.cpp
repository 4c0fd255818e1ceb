/*
 * Checks what is learned from corrections: word pairs that were replaced, substitutions applied to
 * later text, personal vocabulary, and a monthly character error rate. The LearningWords tests
 * call the static helpers directly, while the fixture tests build a Learning from a handful of
 * made-up corrections and read its results. Those share one small fixed word list, so the outcome
 * does not hang on a dictionary of the machine. The edit distance is also compared with a simple
 * reference table on random input.
 */
#include "core/learning/Learning.h"
#include "core/recognition/TextQuality.h"
#include "core/util/Calendar.h"
#include "core/util/Json.h"
#include "core/util/RecordJson.h"
#include "core/util/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tavrin {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Only the five listed words count as known, and every spell check fails, so any other word in a
// test is unknown by design.
class FixedWords : public WordSource {
public:
    bool inWordList(std::string_view lower) override {
        static const std::set<std::string> list{"hello", "world", "the", "meeting", "notes"};
        // The set has no transparent comparison, so the view has to become a string before it can
        // be looked up.
        return list.count(std::string(lower)) > 0;
    }
    bool spellChecks(std::string_view) override { return false; }
};

// Takes the recognized text before the corrected one, as a reader would say it; the record itself
// is filled by position and holds them the other way round.
Correction made(std::string recognized, std::string text, Date date, bool confirmed = true) {
    return Correction{"h", std::move(text), "user", std::nullopt, confirmed, std::move(recognized), date};
}

Date day(int year, int month, int d) {
    // The result is dereferenced unchecked, so the arguments must form a real calendar day.
    return *Calendar::noon(year, month, d, "UTC");
}

class LearningTest : public ::testing::Test {
protected:
    // Every Learning gets a pointer to this member; as part of the fixture it outlives the objects
    // made in a test body.
    KnownWords known{std::make_unique<FixedWords>()};
    Learning learn(const std::vector<Correction>& corrections, const CorrectionStore::Vocabulary& vocabulary = {},
                   std::string_view zone = "UTC") {
        // Callers often pass temporary vectors that end with the calling statement and then go on
        // using the result, so the result must not depend on them.
        return Learning(corrections, vocabulary, &known, zone);
    }
};

TEST(LearningWords, ReplacedWordsTable) {
    struct Case {
        const char* from;
        const char* to;
        Pairs pairs;
    };
    // Words pair up one to one: "b" against "x y" gives nothing. Outer punctuation is left out of
    // a pair, a change of case alone counts as a replacement, and "1O" against "10" gives no pair
    // although the two differ.
    for (const Case& c : std::vector<Case>{
             {"Helo wrld", "Hello world", {{"Helo", "Hello"}, {"wrld", "world"}}},
             {"Helo,", "Hello,", {{"Helo", "Hello"}}},
             {"a b c", "a x y c", {}},
             {"berlin", "Berlin", {{"berlin", "Berlin"}}},
             {"1O", "10", {}},
             {"... foo", "... bar", {{"foo", "bar"}}},
             {"", "x", {}},
             {"Ha\u0308us", "H\u00e4us", {}},  // canonically equal words are no replacement
         }) {
        EXPECT_EQ(Learning::replacedWords(c.from, c.to), c.pairs) << c.from << " -> " << c.to;
    }
}

TEST(LearningWords, AlignmentIsBoundedAt400000Cells) {
    // The misreading leads; the shared words after it pin the pair, and the extra words at the
    // end of the correction pair with nothing.
    auto text = [](const std::string& first, size_t shared, size_t extra) {
        std::string t = first;
        for (size_t i = 1; i <= shared; ++i) t += " w" + std::to_string(i);
        for (size_t i = 1; i <= extra; ++i) t += " e" + std::to_string(i);
        return t;
    };
    // 400 words against 1 + 399 + 600 = 1000 words make exactly 400,000 cells, which is still
    // aligned.
    EXPECT_EQ(Learning::replacedWords(text("teh", 399, 0), text("the", 399, 600)), (Pairs{{"teh", "the"}}));
    // One more word makes 401 x 1000 = 401,000 cells, and the result is empty although the same
    // misreading leads the text.
    EXPECT_TRUE(Learning::replacedWords(text("teh", 400, 0), text("the", 399, 600)).empty());
}

TEST(LearningWords, CoreAndApply) {
    EXPECT_EQ(Learning::core("(teh),"), "teh");
    EXPECT_EQ(Learning::core("..."), "");
    EXPECT_EQ(Learning::core("«3rd»"), "3rd");
    // Two entries share the wrong word and the count, so the expected "the" shows that the earlier
    // entry wins.
    std::vector<Substitution> subs{{"teh", "the", 2}, {"teh", "tea", 2}};
    // The whole word without its punctuation must match, with its case: "(teh)" changes, while
    // "Teh" and "tehx" stay. Line breaks and commas are kept.
    EXPECT_EQ(Learning::apply(subs, "teh, teh\n(teh) Teh tehx"), "the, the\n(the) Teh tehx");
    EXPECT_EQ(Learning::apply({}, "teh"), "teh");
    EXPECT_EQ(Learning::apply(subs, "  teh\t"), "  the\t");
}

// The plain dynamic-programming table, as the reference for the bit-parallel distance.
long long tableDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Each row needs only the one before it, so two rows stand in for the full table.
    std::vector<long long> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<long long>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<long long>(i);
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // After the swap the newest row is in previous, which is why the result is read from
        // there; with an empty first text the loop is skipped and the answer is the length of the
        // second.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

TEST(LearningWords, EditDistanceIsExact) {
    // Distances count whole graphemes, so an accented letter is one unit however many bytes it
    // takes.
    auto chars = [](std::string_view text) { return Unicode::graphemes(text); };
    EXPECT_EQ(Learning::distance(chars("kitten"), chars("sitting")), 3);
    EXPECT_EQ(Learning::distance(chars(""), chars("abc")), 3);
    EXPECT_EQ(Learning::distance(chars("abcdef"), chars("a")), 5);
    EXPECT_EQ(Learning::distance(chars("ä"), chars("a")), 1);
    EXPECT_EQ(Learning::distance(chars("abc"), chars("xyz")), 3);
    // A long text with one change: its common start and end are set aside.
    std::string longText(200000, 'x');
    std::string changed = longText;
    changed[100000] = 'y';
    EXPECT_EQ(Learning::distance(chars(longText), chars(changed)), 1);
    // Texts that differ everywhere are measured too, however long.
    EXPECT_EQ(Learning::distance(chars(std::string(3000, 'a')), chars(std::string(3000, 'b'))), 3000);
    // 2500 replacements and 2500 deletions: with nothing in common, the distance is the longer
    // length.
    EXPECT_EQ(Learning::distance(chars(std::string(5000, 'a')), chars(std::string(2500, 'b'))), 5000);
}

TEST(LearningWords, EditDistanceMatchesTheTableAcrossWordBoundaries) {
    // Lengths around multiples of 64 (the bit vectors' blocks), small alphabets so that
    // matches are frequent, and characters of several code points.
    const std::vector<std::string> alphabet{"a", "b", "c", "e\u0301", "\u00e9", "\U0001F600"};
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const size_t lengths[] = {0, 1, 5, 63, 64, 65, 127, 128, 129, 200};
        auto make = [&] {
            std::vector<std::string> text(lengths[random() % std::size(lengths)] + random() % 3);
            // Between 2 and 6 letters are used. From 5 on, both spellings of é can occur; they are
            // passed on as they are, so they count as different characters here.
            const size_t letters = 2 + random() % (alphabet.size() - 1);
            for (auto& character : text) character = alphabet[random() % letters];
            return text;
        };
        const auto a = make(), b = make();
        ASSERT_EQ(Learning::distance(a, b), tableDistance(a, b)) << "round " << round;
    }
}

TEST_F(LearningTest, SubstitutionsNeedTwoSightings) {
    auto once = learn({made("teh cat", "the cat", day(2025, 1, 1))});
    EXPECT_EQ(once.observedPairs(), (std::vector<Substitution>{{"teh", "the", 1}}));
    EXPECT_TRUE(once.substitutions().empty());

    // Sightings are counted per word, so two in a single correction are enough.
    auto twiceInOne = learn({made("teh teh", "the the", day(2025, 1, 1))});
    EXPECT_EQ(twiceInOne.substitutions(), (std::vector<Substitution>{{"teh", "the", 2}}));

    // "teh" was read as "the" three times and as "tea" once, so only the first reaches two. The
    // unconfirmed pair would also reach two if it were counted.
    auto split = learn({
        made("teh", "the", day(2025, 1, 1)),
        made("teh", "tea", day(2025, 1, 2)),
        made("teh", "the", day(2025, 1, 3)),
        made("teh", "the", day(2025, 1, 4)),
        made("wrld", "world", day(2025, 1, 5)),
        made("wrld", "world", day(2025, 1, 6)),
        made("zzz", "aaa", day(2025, 1, 7), false),  // unconfirmed: teaches nothing
        made("zzz", "aaa", day(2025, 1, 8), false),
    });
    EXPECT_EQ(split.substitutions(), (std::vector<Substitution>{{"teh", "the", 3}, {"wrld", "world", 2}}));
    EXPECT_EQ(split.observedPairs(),
              (std::vector<Substitution>{{"teh", "the", 3}, {"wrld", "world", 2}, {"teh", "tea", 1}}));
    EXPECT_EQ(split.report().confirmedCorrections, 6);
    EXPECT_EQ(split.report().unreviewedCorrections, 2);
    EXPECT_EQ(split.apply("teh wrld"), "the world");
}

TEST_F(LearningTest, VocabularyRules) {
    // The first list brings words in, the second keeps them out whatever their case: "gone"
    // cancels "Gone", and "KANBAN" blocks "Kanban" from the text.
    CorrectionStore::Vocabulary edits{{"ACME", "Tavrin", "Gone"}, {"gone", "KANBAN"}};
    auto learning = learn(
        {made("x", "Zettel ACME meeting Notes", day(2025, 1, 2)), made("x", "zettel Kanban IBM", day(2025, 1, 3))},
        edits);
    // "meeting" and "Notes" are known words and "IBM" is all capitals, so none of them enters;
    // "Zettel" and "zettel" become one entry.
    EXPECT_EQ(learning.vocabulary(), (std::vector<std::string>{"ACME", "Tavrin", "Zettel"}));
    EXPECT_EQ(learning.personalWords(), (std::set<std::string>{"acme", "tavrin", "zettel"}));
    EXPECT_EQ(learning.report().vocabulary, learning.vocabulary());
    // An all-capital word only inside a confirmed text does not enter.
    EXPECT_TRUE(learn({made("x", "ACME", day(2025, 1, 1))}).vocabulary().empty());
    // Unconfirmed texts teach no words.
    EXPECT_TRUE(learn({made("x", "Zettel", day(2025, 1, 1), false)}).vocabulary().empty());
}

TEST_F(LearningTest, ErrorRatePerMonth) {
    auto learning = learn({
        made("a  b\nc", "a b c", day(2025, 4, 2)),
        made("abc", "abd", day(2025, 3, 9)),
        made("abcdef", "a", day(2025, 4, 20)),
        made("", "empty reading", day(2025, 5, 1)),
        made("abc", "abd", day(2025, 6, 1), false),
    });
    // April pools its pages: 0 + 5 edits over 5 + 1 corrected characters, with runs of white space
    // counted as one space. The empty reading of May yields no month, yet it still counts as a
    // confirmed correction.
    std::vector<ErrorRate> expected{{"2025-03", 1, 1.0 / 3.0}, {"2025-04", 2, 5.0 / 6.0}};
    EXPECT_EQ(learning.report().errorRate, expected);
    EXPECT_EQ(learning.report().confirmedCorrections, 4);
    EXPECT_EQ(learning.report().unreviewedCorrections, 1);
}

TEST_F(LearningTest, MonthIsTakenInTheGivenTimeZone) {
    // This is 23:30 UTC on 31 March, which in Berlin is already 1 April.
    Date lateMarch = *Calendar::noon(2025, 3, 31, "UTC") + std::chrono::hours(11) + std::chrono::minutes(30);
    auto utc = learn({made("abc", "abd", lateMarch)}, {}, "UTC");
    auto berlin = learn({made("abc", "abd", lateMarch)}, {}, "Europe/Berlin");
    EXPECT_EQ(utc.report().errorRate.at(0).month, "2025-03");
    EXPECT_EQ(berlin.report().errorRate.at(0).month, "2025-04");
}

TEST_F(LearningTest, AHugeCorrectionCountsInTheErrorRate) {
    std::string recognized(5000, 'a'), text(5000, 'b');
    auto learning = learn({made(recognized, text, day(2025, 3, 1)), made("abc", "abd", day(2025, 3, 2))});
    // 5000 edits plus 1, over 5000 + 3 characters.
    EXPECT_EQ(learning.report().errorRate, (std::vector<ErrorRate>{{"2025-03", 2, 5001.0 / 5003.0}}));
    EXPECT_EQ(learning.report().confirmedCorrections, 2);
}

TEST_F(LearningTest, ReportJsonRoundTrip) {
    // Each "teh" is two edits away from "the", so the rate is 4 / 7.
    auto report = learn({made("teh teh", "the the", day(2025, 1, 1))}, {{"Tavrin"}, {}}).report();
    nlohmann::json json = report;
    EXPECT_EQ(
        Json::compact(json),
        R"({"confirmedCorrections":1,"errorRate":[{"characterErrorRate":0.5714285714285714,"month":"2025-01","pages":1}],)"
        R"("substitutions":[{"count":2,"right":"the","wrong":"teh"}],"unreviewedCorrections":0,"vocabulary":["Tavrin"]})");
    EXPECT_EQ(json.get<LearningReport>(), report);
    // A key that is absent must be an error, not be read as an empty list.
    json.erase("vocabulary");
    EXPECT_THROW(json.get<LearningReport>(), RecordJson::DecodeError);
}

TEST(CorrectionStoreLearning, BuildsFromTheFolder) {
    // The store's own learning reads all corrections and the vocabulary file.
    CorrectionStore store("/nonexistent/tavrin-test-folder");
    auto learning = store.learning();
    // A folder that does not exist counts as having no corrections and no vocabulary.
    EXPECT_TRUE(learning.vocabulary().empty());
    EXPECT_EQ(learning.report().confirmedCorrections, 0);
}

}  // namespace
}  // namespace tavrin
