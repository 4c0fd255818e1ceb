/*
 * Runs searches over a small library whose recognised text is put straight into the cache, so the
 * tests control each word that can be found. SetUp writes three notebooks, caches text for some
 * pages and then builds the service; the tests change ink or corrections on disk and search again.
 * They cover folding, ranking, limits, pages awaiting recognition and the choice between
 * recognised and corrected text. The snippet test at the end calls a static function and needs no
 * library.
 */
#include "NotesFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavrin {
namespace {
using test::markedPage;
using test::NotesHome;

// Keeps the order of the hits, so comparing the result checks the ranking as well as which pages
// were found. Pages are numbered from 1.
std::vector<std::pair<std::string, int64_t>> where(const SearchResult& result) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& hit : result.hits) out.emplace_back(hit.notebook.name, hit.page);
    return out;
}

// Hashing and matching run on several workers; the results must not depend on it.
class Search : public ::testing::TestWithParam<unsigned> {
protected:
    // Alpha and Beta are dated four days apart and Gamma has no date, which settles the order
    // among pages with equal matches. a4 has no ink but still takes a place, so a5 is page 5.
    void SetUp() override {
        home.notebook({"a",
                       "Alpha",
                       "",
                       {{"a1", markedPage(1), std::nullopt},
                        {"a2", markedPage(2), std::nullopt},
                        {"a3", markedPage(3), std::nullopt},
                        {"a4", std::nullopt, std::nullopt},
                        {"a5", markedPage(5), std::nullopt},
                        {"a6", markedPage(6), std::nullopt}},
                       1772323200000});                                                          // 1 March 2026
        home.notebook({"b", "Beta", "", {{"b1", markedPage(7), std::nullopt}}, 1772668800000});  // 5 March
        home.notebook({"c", "Gamma", "", {{"c1", markedPage(8), std::nullopt}}, std::nullopt});
        test::cacheCurrent(home, "a", "a1", "Café MEETING notes\nmeeting");
        test::cacheCurrent(home, "a", "a2", "meeting meeting meeting");
        test::cacheCurrent(home, "a", "a3", "old text");
        test::cacheCurrent(home, "a", "a5", "xqzt vbnm meeting");  // noise the filter would drop
        // a6 has no entry; its ink changes after recognition for b1.
        test::cacheCurrent(home, "b", "b1", "meeting meeting meeting");
        test::cacheCurrent(home, "c", "c1", "meeting meeting meeting");
        service = home.service(std::make_shared<test::FakeRecognizer>(), GetParam());
    }
    NotesHome home;
    std::unique_ptr<NoteService> service;
};

TEST_P(Search, FoldsCaseAccentsAndWidth) {
    // The last query has two terms. Alpha 2 contains "meeting" but not "café", so just page 1 is
    // left: a page must hold both.
    for (std::string query : {"cafe", "CAFÉ", "ｃａｆｅ", "café meeting"})
        EXPECT_EQ(where(service->search(query, 10)), (std::vector<std::pair<std::string, int64_t>>{{"Alpha", 1}}))
            << query;
    EXPECT_TRUE(service->search("café missing", 10).hits.empty());
}

// Beta 1, Alpha 2 and Gamma 1 have three matches each, so the date decides: 5 March, 1 March, then
// the undated one. Alpha 1 follows with two and Alpha 5 with one.
TEST_P(Search, RanksByMatchesThenNotebookDate) {
    auto result = service->search("meeting", 10);
    EXPECT_EQ(where(result), (std::vector<std::pair<std::string, int64_t>>{
                                 {"Beta", 1}, {"Alpha", 2}, {"Gamma", 1}, {"Alpha", 1}, {"Alpha", 5}}));
    EXPECT_EQ(result.hits[0].matches, 3);
    EXPECT_EQ(result.pendingPages, 1);  // a6; a4 has no ink
    // A term given twice counts twice.
    EXPECT_EQ(service->search("meeting meeting", 1).hits.at(0).matches, 6);
}

TEST_P(Search, LimitsAndEmptyQueries) {
    // Zero and negative limits give no hits but still count the pending pages. INT64_MIN is
    // included because it cannot be negated without overflow.
    for (int64_t limit : std::vector<int64_t>{0, -1, INT64_MIN}) {
        auto result = service->search("meeting", limit);
        EXPECT_TRUE(result.hits.empty());
        EXPECT_EQ(result.pendingPages, 1);
    }
    EXPECT_EQ(service->search("meeting", 2).hits.size(), 2u);
    // A query of nothing but whitespace has no terms, and it matches no page rather than all of
    // them.
    auto blank = service->search(" \t\n ", 10);
    EXPECT_TRUE(blank.hits.empty());
    EXPECT_EQ(blank.pendingPages, 1);
}

TEST_P(Search, ChangedInkIsPendingNotSearched) {
    test::writeFile(home.inkFile("b", "b1"), markedPage(9));
    // The strokes stay the same and one trailing space is added, which is enough for the cached
    // text to stop counting. Pending are now a6, b1 and c1; with Beta and Gamma gone, Alpha 2
    // leads.
    test::writeFile(home.inkFile("c", "c1"), markedPage(8) + " ");
    auto result = service->search("meeting", 10);
    EXPECT_EQ(result.pendingPages, 3);
    EXPECT_EQ(where(result).front(), (std::pair<std::string, int64_t>{"Alpha", 2}));
}

TEST_P(Search, UsesOnlyCorrectionsForTheCurrentInk) {
    test::storeCorrection(home, "a", "a3", "Quarterly budget", false);
    // The last argument ties this correction to other ink than a2 has now, so it is passed over
    // and the page is still found by its recognised text. The correction for a3 does apply and
    // replaces "old text".
    test::storeCorrection(home, "a", "a2", "stale words", true, std::string(64, '0'));
    EXPECT_EQ(where(service->search("budget", 10)), (std::vector<std::pair<std::string, int64_t>>{{"Alpha", 3}}));
    EXPECT_TRUE(service->search("stale", 10).hits.empty());
    EXPECT_EQ(service->search("meeting", 10).hits.size(), 5u);
}

// Runs each Search test with one worker and again with four.
INSTANTIATE_TEST_SUITE_P(Workers, Search, ::testing::Values(1u, 4u));

TEST(Snippet, CutsAroundTheFirstOccurrence) {
    const std::string ellipsis = "\u2026";
    std::string text(300, 'x');
    text.replace(100, 4, "term");
    // The term starts at 100, so the cut runs from 100 - 80 = 20 for 80 + 4 + 80 = 164 characters,
    // with an ellipsis on both sides.
    EXPECT_EQ(NoteService::snippet(text, "term", 80), ellipsis + text.substr(20, 164) + ellipsis);
    std::string early = std::string(10, 'y') + "term" + std::string(200, 'y');
    // The start is held at 0, leaving 10 + 4 + 80 = 94 characters and no leading ellipsis. The
    // late case mirrors this: it starts at 200 - 80 = 120 and runs to the end.
    EXPECT_EQ(NoteService::snippet(early, "term", 80), early.substr(0, 94) + ellipsis);
    std::string late = std::string(200, 'z') + "term" + std::string(10, 'z');
    EXPECT_EQ(NoteService::snippet(late, "term", 80), ellipsis + late.substr(120));
    EXPECT_EQ(NoteService::snippet("one\ntwo", "two", 80), "one two");
    // Folding changes the length ("ß" folds to "ss"): cut around position 0.
    std::string grown = "Straße " + std::string(100, 'a') + " term";
    // From position 0 the cut takes the term's 4 characters plus 5 of context, 9 in all: "Straße
    // aa".
    EXPECT_EQ(NoteService::snippet(grown, "term", 5), "Straße aa" + ellipsis);
    // Characters, not bytes: "é" counts once.
    EXPECT_EQ(NoteService::snippet("éé term éé", "term", 2), ellipsis + "é term é" + ellipsis);
    // A term that does not occur is also cut around position 0: 3 + 1 = 4 characters.
    EXPECT_EQ(NoteService::snippet("abcdef", "zzz", 1), "abcd" + ellipsis);
    // Position plus context must not overflow. With the largest context the whole text comes back
    // without ellipses.
    EXPECT_EQ(NoteService::snippet("abc", "b", INT64_MAX), "abc");
}

}  // namespace
}  // namespace tavrin
