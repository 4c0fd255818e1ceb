/*
 * Exercises NoteService::autoCorrect() and the AI step of sync() with a scripted recognizer and a
 * corrector that records its requests instead of asking a model. The fixture writes two notebooks
 * whose pages read as noisy, clean or empty, and the service chooses which of them to send.
 * Answers are stored as unconfirmed proposals, which the tests read back from disk, while the
 * recorded requests show what was sent, in which order and how often. Because a stored proposal or
 * a confirmed text changes the next choice, the order of calls within a test matters.
 */
#include "NotesFixture.h"
#include "core/ai/AIFailure.h"
#include "core/sources/LibrarySync.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
using test::FakeRecognizer;
using test::markedPage;
using test::NotesHome;
using Failure = NoteService::Failure;

// The second line holds no real words, which makes a page with this reading uncertain. The clean
// text lacks that line, so a default run passes such a page over.
const std::string noisy = "Meeting notes about the budget\nxqzt vbnm kjhg";
const std::string clean = "Meeting notes about the budget";
const Date now = test::dateFromMs(1772357400000);  // 1 March 2026, 09:30 UTC
// In milliseconds, the unit of the dates given to the fixture: 24 * 60 * 60 * 1000.
const int64_t day = 86400000;

// Records what it is sent and answers "read <n>" for the n-th request, or fails on the
// request numbers listed in `failOn`.
class FakeCorrector : public PageCorrector {
public:
    std::string name() const override { return "anthropic/claude-test"; }
    std::string correct(const CorrectionRequest& request) override {
        // Recorded before a failure can be thrown, so a failed request also takes a number and
        // shows up in the count.
        requests.push_back(request);
        const int number = static_cast<int>(requests.size());
        if (failOn.count(number)) throw AIFailure::http(500, "overloaded");
        // The blanks around the answer show that the service trims it, as the stored text is "read
        // 1".
        return "  read " + std::to_string(number) + "\n";
    }
    std::vector<CorrectionRequest> requests;
    std::set<int> failOn;
};

// Lets sync() get to the AI step without fetching anything.
class StandInSync : public LibrarySync {
public:
    void run() override {}
};

class AutoCorrect : public ::testing::Test {
protected:
    void SetUp() override {
        // The keys are the marks passed to markedPage(), so a reading follows from the ink of a
        // page and not from its id or position.
        recognizer = std::make_shared<FakeRecognizer>(std::map<int, FakeRecognizer::Answer>{
            {1, {noisy, {{0, 0, 1, 1}}, false}},
            {2, {clean, {{0, 0, 1, 1}}, false}},
            {3, {noisy, {{0, 0, 1, 1}}, false}},
            {4, {"", {}, false}},  // a sketch without text
            {5, {noisy, {{0, 0, 1, 1}}, false}},
        });
        // p5 has no ink, so it has nothing to recognise or send. Pages 2 to 4 have no date of
        // their own and count as two days old, like the notebook.
        home.notebook({"nb",
                       "Diary",
                       "",
                       {{"p1", markedPage(1), 10 * day},
                        {"p2", markedPage(2), std::nullopt},
                        {"p3", markedPage(3), std::nullopt},
                        {"p4", markedPage(4), std::nullopt},
                        {"p5", std::nullopt, std::nullopt}},
                       1772357400000 - 2 * day});
        home.folder("w", "Work");
        home.notebook({"plan", "Plan", "w", {{"q1", markedPage(5), std::nullopt}}, std::nullopt});
        corrector = std::make_shared<FakeCorrector>();
        // The clock is fixed, so the cut-offs by days do not depend on when the tests run.
        service = home.service(recognizer, corrector, std::nullopt, [] { return now; });
    }
    // Opens a new store on the same directory, so the result shows what has reached the disk.
    CorrectionStore::Pages stored(const std::string& id = "nb") const {
        return CorrectionStore(home.home() / "corrections").corrections(id);
    }
    NotesHome home;
    std::shared_ptr<FakeRecognizer> recognizer;
    std::shared_ptr<FakeCorrector> corrector;
    std::unique_ptr<NoteService> service;
};

// The missing corrector is reported before the arguments are looked at: "Nowhere" matches no
// notebook in the empty home, yet the failure is still noCorrector().
TEST(AutoCorrectWithoutEngine, FailsWithNoCorrectorWhateverTheArguments) {
    NotesHome home;
    auto service = home.service(std::make_shared<FakeRecognizer>());
    for (const auto& address : {std::optional<std::string>(), std::optional<std::string>("Nowhere")}) {
        try {
            service->autoCorrect(address, std::vector<int64_t>{1}, 3, true);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure, Failure::noCorrector());
        }
    }
}

// Of the six pages, p1, p3 and q1 read as noisy and are sent. p2 reads as clean and is confirmed
// here as well, p4 has no text and p5 no ink.
TEST_F(AutoCorrect, DefaultRunSendsUncertainPagesAndStoresUnconfirmedProposals) {
    // A confirmed correction teaches a substitution ("budget" read as "budgat") and a word.
    service->correct("Diary", 2, "Meeting notes about the Budgat", Correction::Author::user());
    auto report = service->autoCorrect(std::nullopt, std::nullopt, std::nullopt, false);
    EXPECT_EQ(report.engine, "anthropic/claude-test");
    EXPECT_EQ(report.corrected, (std::vector<std::string>{"/Diary page 1", "/Diary page 3", "/Work/Plan page 1"}));
    EXPECT_TRUE(report.failed.empty());

    ASSERT_EQ(corrector->requests.size(), 3u);
    const auto& first = corrector->requests[0];
    // These eight bytes are the PNG signature: the corrector gets a picture of the page, not the
    // raw ink file.
    EXPECT_EQ(first.image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(first.draft, noisy);
    const auto learned = service->learning();
    EXPECT_EQ(first.vocabulary, learned.vocabulary);
    EXPECT_EQ(first.examples, (std::vector<std::pair<std::string, std::string>>{{"budget", "Budgat"}}));

    const auto proposal = stored().at("p1");
    EXPECT_EQ(proposal.text, "read 1");
    EXPECT_EQ(proposal.by, "ai");
    EXPECT_EQ(proposal.model, "anthropic/claude-test");
    EXPECT_FALSE(proposal.confirmed);
    EXPECT_EQ(proposal.recognized, noisy);
    // Request numbers run on across notebooks, so the page of Plan gets the third answer.
    EXPECT_EQ(stored("plan").at("q1").text, "read 3");

    // Pages with a waiting proposal are not sent again.
    EXPECT_TRUE(service->autoCorrect(std::nullopt, std::nullopt, std::nullopt, false).corrected.empty());
    EXPECT_EQ(corrector->requests.size(), 3u);
}

// The last argument adds the clean page 2. Page 4 stays out because its reading is empty.
TEST_F(AutoCorrect, AllTakesCleanPagesButNotEmptySketches) {
    auto report = service->autoCorrect("Diary", std::nullopt, std::nullopt, true);
    EXPECT_EQ(report.corrected, (std::vector<std::string>{"/Diary page 1", "/Diary page 2", "/Diary page 3"}));
}

// A listed page is sent even when it reads as clean, and a repeated one is sent twice. The list 3,
// 1, 3, 2 gives three requests, because page 1 is confirmed.
TEST_F(AutoCorrect, ExplicitPagesAreSentAsListedExceptConfirmedOnes) {
    service->correct("Diary", 1, "mine", Correction::Author::user());
    auto report = service->autoCorrect("Diary", std::vector<int64_t>{3, 1, 3, 2}, std::nullopt, false);
    EXPECT_EQ(report.corrected, (std::vector<std::string>{"/Diary page 3", "/Diary page 3", "/Diary page 2"}));
    EXPECT_EQ(stored().at("p3").text, "read 2");  // the second answer replaced the first
    EXPECT_EQ(stored().at("p1").text, "mine");

    // The Diary has five pages, so 99 is refused with an exception, and the number of requests
    // must not have grown.
    const auto sent = corrector->requests.size();
    try {
        service->autoCorrect("Diary", std::vector<int64_t>{1, 99}, std::nullopt, false);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::noSuchPage("Diary", 99));
    }
    EXPECT_EQ(corrector->requests.size(), sent);

    // Pages without a notebook are ignored: the usual default run.
    corrector->requests.clear();
    // Diary page 1 is confirmed and pages 2 and 3 hold proposals by now, which leaves the page of
    // Plan as the one uncertain page.
    auto whole = service->autoCorrect(std::nullopt, std::vector<int64_t>{2}, std::nullopt, false);
    EXPECT_EQ(whole.corrected, (std::vector<std::string>{"/Work/Plan page 1"}));
}

// A failure of the corrector does not escape as an exception but ends up in the report. The answer
// for page 1 was stored before it and stays, while page 3 and Plan are not tried any more.
TEST_F(AutoCorrect, TheFirstFailingPageEndsTheRunAndIsReported) {
    corrector->failOn = {2};
    auto report = service->autoCorrect(std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_EQ(report.corrected, (std::vector<std::string>{"/Diary page 1"}));
    EXPECT_EQ(report.failed, (std::vector<std::string>{"/Diary page 2: The model service answered 500: overloaded"}));
    EXPECT_EQ(corrector->requests.size(), 2u);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_TRUE(stored("plan").empty());
}

TEST_F(AutoCorrect, DaysCountFromThePageDateElseTheNotebookDate) {
    // Page 1 is dated 1970 + 10 days; page 3 takes its notebook's date, two days ago; the
    // Plan notebook and its page have no date and are skipped.
    auto report = service->autoCorrect(std::nullopt, std::nullopt, 3, false);
    // Page 2 has the same inherited date but reads as clean, so it is left out for that reason and
    // not for its age.
    EXPECT_EQ(report.corrected, (std::vector<std::string>{"/Diary page 3"}));
}

// The AI step needs both the onSync setting and a corrector. The onSyncDays value acts like the
// days argument of autoCorrect(), so 3 selects Diary page 3 alone.
TEST_F(AutoCorrect, SyncRunsTheAIStepOnlyWhenOnSyncIsOn) {
    AISettings settings;
    settings.engine = AIEngine::anthropic;
    settings.onSync = true;
    settings.onSyncDays = 3;
    auto syncing = home.service(
        recognizer, corrector, settings, [] { return now; }, std::make_shared<StandInSync>());
    auto report = syncing->sync();
    ASSERT_TRUE(report.ai);
    EXPECT_EQ(report.ai->corrected, (std::vector<std::string>{"/Diary page 3"}));

    settings.onSync = false;
    auto quiet = home.service(
        recognizer, corrector, settings, [] { return now; }, std::make_shared<StandInSync>());
    // The ai part is an optional: empty means that the step did not run, which differs from a run
    // that found no page to send.
    EXPECT_FALSE(quiet->sync().ai);
    settings.onSync = true;
    auto withoutEngine = home.service(
        recognizer, nullptr, settings, [] { return now; }, std::make_shared<StandInSync>());
    EXPECT_FALSE(withoutEngine->sync().ai);
}

}  // namespace
}  // namespace tavrin
