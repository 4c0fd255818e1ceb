/*
 * Follows a correction through NoteService: it is typed or proposed, stored, then approved or
 * discarded, and the review queue lists what still needs a look. Further tests cover the
 * vocabulary edited by hand and what learning() reports from it. The recognizer is scripted by the
 * mark in each page's ink, so tests change an ink file or the script to make a page fail or turn
 * uncertain. A correction stores the fingerprint of the ink it was made for together with the raw
 * reading, so the service needs a successful reading of the current ink before it accepts one.
 */
#include "NotesFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavrin {
namespace {
using test::FakeRecognizer;
using test::markedPage;
using test::NotesHome;
using Failure = NoteService::Failure;

// The second line holds no real words. It makes the page uncertain and is left out of the page's
// text, while the raw reading keeps both lines.
const std::string noisy = "Meeting notes about the budget\nxqzt vbnm kjhg";
const Date now = test::dateFromMs(1772357400000);  // 1 March 2026, 09:30 UTC

// Turns a refusal into a value that can be compared. If the call throws nothing, the test is
// marked as failed and noSync() is returned, which no test here expects, so the comparison fails
// too. Other exceptions pass through.
Failure failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return Failure::noSync();
}

class Corrections : public ::testing::Test {
protected:
    void SetUp() override {
        // The last field set to true makes recognition fail, here for marks 3 and 30.
        recognizer = std::make_shared<FakeRecognizer>(std::map<int, FakeRecognizer::Answer>{
            {1, {noisy, {{0, 0, 1, 1}}, false}},
            {3, {"", {}, true}},
            {30, {"", {}, true}},
        });
        // p2 has no ink, and the ink of p3 cannot be recognised; a correction of either is refused
        // as a blank page.
        home.notebook({"nb",
                       "Diary",
                       "",
                       {{"p1", markedPage(1), std::nullopt},
                        {"p2", std::nullopt, std::nullopt},
                        {"p3", markedPage(3), std::nullopt},
                        {"p4", markedPage(4), std::nullopt}},
                       std::nullopt});
        service = home.service(recognizer, 1, {}, [] { return now; });
    }
    // Opens a new store for each call, so the tests see what is on disk.
    CorrectionStore::Pages stored() const { return CorrectionStore(home.home() / "corrections").corrections("nb"); }
    NotesHome home;
    std::shared_ptr<FakeRecognizer> recognizer;
    std::unique_ptr<NoteService> service;
};

// The notebook has pages 1 to 4, so 0 and 5 are the first numbers out of range on either side.
TEST_F(Corrections, RefusesPagesThatCannotBeCorrected) {
    EXPECT_EQ(failureOf([&] { service->correct("Diary", 0, "x", Correction::Author::user()); }),
              Failure::noSuchPage("Diary", 0));
    EXPECT_EQ(failureOf([&] { service->correct("Diary", 5, "x", Correction::Author::user()); }),
              Failure::noSuchPage("Diary", 5));
    EXPECT_EQ(failureOf([&] { service->correct("Diary", 2, "x", Correction::Author::user()); }),
              Failure::blankPage("Diary", 2));
    // The page range and missing ink are settled without asking the recognizer.
    EXPECT_EQ(recognizer->calls, 0);
    // Never recognised successfully: there is no reading to tie the correction to.
    EXPECT_EQ(failureOf([&] { service->correct("Diary", 3, "x", Correction::Author::user()); }),
              Failure::blankPage("Diary", 3));
    EXPECT_TRUE(stored().empty());
}

TEST_F(Corrections, StoresTheTrimmedTextWithTheRightAuthor) {
    struct Case {
        Correction::Author by;
        std::optional<bool> confirmed;
        std::string by_;
        std::optional<std::string> model;
        bool storedConfirmed;
    };
    // Without an explicit flag the author decides: a user's text is stored as confirmed, an AI's
    // text is not. A given flag overrides this in both directions.
    const std::vector<Case> cases{
        {Correction::Author::user(), std::nullopt, "user", std::nullopt, true},
        {Correction::Author::user(), false, "user", std::nullopt, false},
        {Correction::Author::ai("ollama/llava"), std::nullopt, "ai", "ollama/llava", false},
        {Correction::Author::ai("ollama/llava"), true, "ai", "ollama/llava", true},
    };
    for (const auto& c : cases) {
        // Trimming covers Unicode spaces such as U+2003 as well as ASCII blanks and line breaks.
        auto page = service->correct("Diary", 1, "  Hello world \u2003\n", c.by, c.confirmed);
        EXPECT_EQ(page.text, "Hello world");
        EXPECT_EQ(page.correction, (PageText::CorrectionInfo{c.by_, c.model, c.storedConfirmed}));
        const auto correction = stored().at("p1");
        // The whole record is compared, including the fingerprint of the current ink, the raw
        // reading with its noisy line and the time from the fixed clock.
        EXPECT_EQ(correction, (Correction{NoteIndex::fingerprint(home.inkFile("nb", "p1")), "Hello world", c.by_,
                                          c.model, c.storedConfirmed, noisy, now}));
    }
    // Four corrections needed one recognition, as the reading is reused while the ink stays the
    // same.
    EXPECT_EQ(recognizer->calls, 1);
    // Blank text is a valid correction that is stored as empty; it does not remove the entry.
    EXPECT_EQ(service->correct("Diary", 1, " \n\t", Correction::Author::user()).text, "");
    EXPECT_EQ(stored().at("p1").text, "");
}

TEST_F(Corrections, ApproveAndDiscard) {
    EXPECT_EQ(failureOf([&] { service->approve("Diary", 1); }), Failure::noCorrection("Diary", 1));
    EXPECT_EQ(failureOf([&] { service->discardCorrection("Diary", 9); }), Failure::noSuchPage("Diary", 9));
    service->correct("Diary", 1, "AI reading", Correction::Author::ai("anthropic/x"));
    const auto before = stored().at("p1");
    auto approved = service->approve("Diary", 1);
    EXPECT_TRUE(approved.correction->confirmed);
    auto after = stored().at("p1");
    EXPECT_TRUE(after.confirmed);
    // With the flag reset in this copy, comparing the whole records proves that approve() changed
    // nothing else, such as the author or the time.
    after.confirmed = false;
    EXPECT_EQ(after, before);

    auto discarded = service->discardCorrection("Diary", 1);
    EXPECT_FALSE(discarded.correction);
    // Without its correction the page falls back to the recognised text, minus the noisy line.
    EXPECT_EQ(discarded.text, "Meeting notes about the budget");
    // The file remains after its last correction is gone and then holds no entries.
    EXPECT_TRUE(std::filesystem::exists(home.home() / "corrections" / "nb.json"));
    EXPECT_TRUE(stored().empty());
}

// The read stores a reading for the first ink, which must not stand in for the new one. The
// failure is stalePage() here, whereas page 3, which was never read successfully, gives
// blankPage().
TEST_F(Corrections, AChangedPageWhoseNewInkCannotBeReadIsRefused) {
    service->read("Diary", std::vector<int64_t>{4});
    test::writeFile(home.inkFile("nb", "p4"), markedPage(30));  // the new ink fails to recognise
    EXPECT_EQ(failureOf([&] { service->correct("Diary", 4, "typed", Correction::Author::user()); }),
              Failure::stalePage("Diary", 4));
    EXPECT_TRUE(stored().empty());
}

TEST_F(Corrections, ReviewQueueListsUnconfirmedCorrectionsThenUncertainPages) {
    home.notebook({"other",
                   "Another",
                   "",
                   {{"q1", markedPage(10), std::nullopt},
                    {"q2", markedPage(11), std::nullopt},
                    {"q3", markedPage(12), std::nullopt}},
                   std::nullopt});
    // The service shares this recognizer, so entries added now still apply to pages that have not
    // been read.
    recognizer->script_[10] = {noisy, {{0, 0, 1, 1}}, false};
    recognizer->script_[12] = {noisy, {{0, 0, 1, 1}}, false};
    service->correct("Diary", 4, "my own words", Correction::Author::user(), false);
    service->correct("Another", 3, "AI words", Correction::Author::ai("ollama/llava"));
    service->correct("Another", 2, "approved", Correction::Author::user());
    auto queue = service->reviewQueue();
    std::vector<std::tuple<std::string, int64_t, std::string>> got;
    for (const auto& item : queue) got.emplace_back(item.notebook.name, item.page, item.reason);
    // Within each group Another comes before Diary, although Diary was created first. The reason
    // "ai-unreviewed" goes by the missing confirmation and not by the author: Diary page 4 holds a
    // user's own text.
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, int64_t, std::string>>{
                       {"Another", 3, "ai-unreviewed"},
                       {"Diary", 4, "ai-unreviewed"},
                       {"Another", 1, "uncertain"},
                       {"Diary", 1, "uncertain"},
                   }));
    EXPECT_EQ(queue[0].text, "AI words");
    EXPECT_EQ(queue[0].recognized, noisy);
    EXPECT_EQ(queue[0].model, "ollama/llava");
    EXPECT_EQ(queue[2].text, "Meeting notes about the budget");
    EXPECT_EQ(queue[2].recognized, noisy);
    EXPECT_FALSE(queue[2].model);

    // A confirmed correction keeps its page out; once its ink changes, the page may return as uncertain.
    service->correct("Diary", 1, "settled", Correction::Author::user());
    EXPECT_EQ(service->reviewQueue().size(), 3u);
    // Mark 12 is scripted as noisy, so the new ink makes the page uncertain and the queue grows
    // from three items to four.
    test::writeFile(home.inkFile("nb", "p1"), markedPage(12));
    EXPECT_EQ(service->reviewQueue().size(), 4u);
}

// A page stays in when its date is not before now minus the given days. With 7 days, "edge" lies
// exactly on the limit and stays, "old" at 8 days drops out, and "inherits" counts as two days old
// through its notebook. A page without either date is listed only when no limit is given.
TEST(ReviewQueue, DaysCutOffByPageThenNotebookDate) {
    NotesHome home;
    const int64_t nowMs = 1772357400000;
    const int64_t day = 86400000;
    auto noisyAt = [&](const std::string& id, int mark, std::optional<int64_t> ms) {
        return test::PageSpec{id, markedPage(mark), ms};
    };
    home.notebook({"dated",
                   "Dated",
                   "",
                   {noisyAt("old", 1, nowMs - 8 * day), noisyAt("edge", 2, nowMs - 7 * day), noisyAt("fresh", 3, nowMs),
                    noisyAt("inherits", 4, std::nullopt)},
                   nowMs - 2 * day});
    home.notebook({"undated", "Undated", "", {noisyAt("u", 5, std::nullopt)}, std::nullopt});
    std::map<int, FakeRecognizer::Answer> script;
    for (int mark = 1; mark <= 5; ++mark) script[mark] = {noisy, {{0, 0, 1, 1}}, false};
    auto service =
        home.service(std::make_shared<FakeRecognizer>(script), 1, {}, [&] { return test::dateFromMs(nowMs); });
    // Joins the name and the page number, so "Dated2" is page 2 of Dated.
    auto ids = [&](std::optional<int64_t> days) {
        std::vector<std::string> out;
        for (const auto& item : service->reviewQueue(days))
            out.push_back(item.notebook.name + std::to_string(item.page));
        return out;
    };
    using List = std::vector<std::string>;
    EXPECT_EQ(ids(std::nullopt), (List{"Dated1", "Dated2", "Dated3", "Dated4", "Undated1"}));
    EXPECT_EQ(ids(7), (List{"Dated2", "Dated3", "Dated4"}));
    EXPECT_EQ(ids(0), (List{"Dated3"}));
    // A negative number acts like 0. Taken literally, -4 would put the limit four days ahead and
    // drop the page dated now.
    EXPECT_EQ(ids(-4), (List{"Dated3"}));
    // Converting this many days to milliseconds would overflow 64 bits. It has to work as no lower
    // limit, though the undated page still stays out.
    EXPECT_EQ(ids(INT64_MAX), (List{"Dated1", "Dated2", "Dated3", "Dated4"}));
    EXPECT_EQ(ids(106752), (List{"Dated1", "Dated2", "Dated3", "Dated4"}));
}

TEST(Vocabulary, AddAndRemoveWords) {
    NotesHome home;
    auto service = home.service(std::make_shared<FakeRecognizer>());
    CorrectionStore store(home.home() / "corrections");
    // A blank word is ignored, and not even the file is created for it.
    service->addWord(" \t ");
    EXPECT_FALSE(std::filesystem::exists(home.home() / "corrections" / "vocabulary.json"));

    // The first list holds the added words, the second the removed ones. Adding "Zettel" clears
    // both of its spellings from the removed list regardless of case, but joins "zettel" in the
    // added list, where only an exact repeat is skipped.
    store.store(CorrectionStore::Vocabulary{{"zettel"}, {"Zettel", "ZETTEL", "Other"}});
    service->addWord("  Zettel\t");
    EXPECT_EQ(store.vocabulary(), (CorrectionStore::Vocabulary{{"zettel", "Zettel"}, {"Other"}}));
    service->addWord("Zettel");
    EXPECT_EQ(store.vocabulary().added.size(), 2u);

    // Removing ignores case, so both added spellings go. The second call finds the word already in
    // the removed list and does not record it twice.
    service->removeWord("Zettel");
    service->removeWord("Zettel");
    EXPECT_EQ(store.vocabulary(), (CorrectionStore::Vocabulary{{}, {"Other", "Zettel"}}));
    service->removeWord(" Other ");  // used unchanged: matches nothing, recorded as given
    EXPECT_EQ(store.vocabulary().removed.back(), " Other ");

    service->addWord("Stra\u00dfe");
    service->removeWord("STRASSE");  // case folding makes them equal
    EXPECT_TRUE(store.vocabulary().added.empty());
}

// Words added by hand belong to the vocabulary without any confirmed correction behind them.
TEST(Learning, WithoutCorrectionsReportsTheAddedWords) {
    NotesHome home;
    auto service = home.service(std::make_shared<FakeRecognizer>());
    service->addWord("Tavrin");
    auto report = service->learning();
    EXPECT_EQ(report.vocabulary, (std::vector<std::string>{"Tavrin"}));
    EXPECT_EQ(report.confirmedCorrections, 0);
    EXPECT_TRUE(report.substitutions.empty());
}

}  // namespace
}  // namespace tavrin
