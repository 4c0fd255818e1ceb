/*
 * Checks how the note service turns ink into page texts: which pages go to the recogniser, what is
 * cached, how flags and corrections shape the result, and what happens when ink or engine fail.
 * Most tests write a notebook, read or index it through a service, then compare the returned pages
 * or report, the recogniser's number of calls and the index on disk. The cache is tied to the
 * ink's fingerprint, so the number of calls shows which pages were taken as current. The later
 * tests cover several workers and two notebooks with the same id.
 */
#include "NotesFixture.h"
#include "core/ink/InkFile.h"
#include "core/ink/LinesFile.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

namespace tavrin {
namespace {
using test::FakeRecognizer;
using test::markedPage;
using test::NotesHome;
using Failure = NoteService::Failure;

const std::string clean = "Meeting notes about the budget";
// The first line is the clean text and the second is the noise below, so dropping the bad line has
// to give exactly the clean text.
const std::string noisy = "Meeting notes about the budget\nxqzt vbnm kjhg";
const std::string noise = "xqzt vbnm kjhg";

// The ids count from p1 whatever the marks are: markedPages(2, 20) gives p1 with mark 20 and p2
// with mark 21.
std::vector<test::PageSpec> markedPages(int count, int firstMark = 1) {
    std::vector<test::PageSpec> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back({"p" + std::to_string(i + 1), markedPage(firstMark + i), std::nullopt});
    return pages;
}

// The cache is filled for each page with ink, so the flags follow from the stored text, the
// outside share and the correction alone, without the recogniser.
TEST(PageTextRule, FlagsFollowTheCacheEntryAndCorrection) {
    struct Case {
        std::string name;
        std::string raw;
        std::optional<double> outside;
        std::optional<std::string> correctionHash;  // "" for the current ink
        std::string text;
        bool sketch, uncertain, corrected;
    };
    // A dropped noise line makes a page uncertain. With text left, a page is a sketch just above a
    // share of 0.3: 0.3 is not enough, 0.3000001 is. With no text left it is a sketch in any case,
    // and uncertain at a share of 0.1 but not at 0.5. A current correction replaces the text and
    // clears the doubt, and an empty one makes a sketch. A correction for other ink has no effect.
    const std::vector<Case> cases{
        {"clean", clean, 0.0, std::nullopt, clean, false, false, false},
        {"lostALine", noisy, 0.3, std::nullopt, clean, false, true, false},
        {"lostALineMostlyDrawing", noisy, 0.3000001, std::nullopt, clean, true, true, false},
        {"allNoiseDrawing", noise, 0.5, std::nullopt, "", true, false, false},
        {"allNoiseWriting", noise, 0.1, std::nullopt, "", true, true, false},
        {"corrected", noisy, 0.1, "", "Fixed text", false, false, true},
        {"correctedEmpty", noisy, 0.1, "", "", true, false, true},
        {"staleCorrection", clean, 0.0, std::string(64, 'f'), clean, false, false, false},
    };
    NotesHome home;
    std::vector<test::PageSpec> pages = markedPages(static_cast<int>(cases.size()));
    // One page more than there are cases, with no ink, to show that a page without ink has no
    // flags.
    pages.push_back({"blank", std::nullopt, std::nullopt});
    home.notebook({"nb", "Notes", "", pages, std::nullopt});
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Has to come after the notebook is written, since the entry takes its fingerprint from
        // the page's ink file.
        test::cacheCurrent(home, "nb", pages[i].id, c.raw, c.outside);
        if (c.correctionHash)
            test::storeCorrection(home, "nb", pages[i].id, c.name == "corrected" ? "Fixed text" : "", false,
                                  *c.correctionHash, "ai", "ollama/llava");
    }
    // Even a confirmed correction does not show on a page without ink.
    test::storeCorrection(home, "nb", "blank", "Never shown", true, std::string(64, '0'));
    auto recognizer = std::make_shared<FakeRecognizer>();
    auto read = home.service(recognizer)->read("Notes");
    ASSERT_EQ(read.size(), cases.size() + 1);
    EXPECT_EQ(recognizer->calls, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // The raw text stays as recognised, whether lines were dropped or a correction took its
        // place.
        EXPECT_EQ(read[i].raw, c.raw);
        EXPECT_EQ(read[i].text, c.text);
        EXPECT_TRUE(read[i].hasInk);
        EXPECT_EQ(read[i].sketch, c.sketch);
        EXPECT_EQ(read[i].uncertain, c.uncertain);
        EXPECT_EQ(read[i].correction.has_value(), c.corrected);
        if (c.corrected) {
            EXPECT_EQ(*read[i].correction, (PageText::CorrectionInfo{"ai", "ollama/llava", false}));
        }
    }
    const auto& blank = read.back();
    EXPECT_FALSE(blank.hasInk || blank.sketch || blank.uncertain || blank.correction);
}

TEST(LineCount, CountsLinesWithMoreThanSpacesAndTabs) {
    EXPECT_EQ(NoteService::lineCount("one\n\n  \t \nfour"), 2);
    EXPECT_EQ(NoteService::lineCount(""), 0);
    EXPECT_EQ(NoteService::lineCount("\n\n"), 0);
    // Unicode spaces count as blank too: the no-break space after "a" adds nothing, and a line of
    // an em space and a no-break space is not counted.
    EXPECT_EQ(NoteService::lineCount("a\u00a0\nb"), 2);
    EXPECT_EQ(NoteService::lineCount("\u2003\u00a0"), 0);
}

class Reading : public ::testing::Test {
protected:
    void SetUp() override {
        // Keyed by the mark, so page 2 is the one whose recognition fails.
        recognizer = std::make_shared<FakeRecognizer>(std::map<int, FakeRecognizer::Answer>{
            {2, {"", {}, true}},
        });
        // The notebook has one page for each way a page can turn out: 1 and 3 are readable, 2 is
        // refused by the engine, 4 has no strokes, 5 is cut off after the file header and 6 has no
        // ink file.
        auto pages = markedPages(3);
        pages.push_back({"empty", test::emptyPage(), std::nullopt});
        pages.push_back({"broken", LinesWriter::header(3), std::nullopt});
        pages.push_back({"none", std::nullopt, std::nullopt});
        home.notebook({"nb", "Notes", "", pages, std::nullopt});
        service = home.service(recognizer);
    }
    NotesHome home;
    std::shared_ptr<FakeRecognizer> recognizer;
    std::unique_ptr<NoteService> service;
};

TEST_F(Reading, RecognisesPendingPagesOnceAndCachesThem) {
    auto pages = service->read("Notes");
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(recognizer->calls, 3);  // pages 1 to 3; the empty, broken and blank pages are not handed over
    EXPECT_EQ(pages[0].raw, "page 1");
    EXPECT_FALSE(pages[0].sketch);
    // A failed recognition without an earlier entry reads as empty and as a sketch.
    EXPECT_EQ(pages[1].raw, "");
    EXPECT_TRUE(pages[1].sketch);
    // Ink without strokes: cached as empty text with no ink outside.
    EXPECT_TRUE(pages[3].hasInk && pages[3].sketch && !pages[3].uncertain);
    // A new index object reads the files, so this checks what was stored on disk and not what the
    // service holds in memory.
    auto entries = NoteIndex(home.indexFolder()).entries("nb");
    EXPECT_EQ(entries.at("empty"), (NoteIndex::Entry{NoteIndex::fingerprint(home.inkFile("nb", "empty")), "", 0.0}));
    // Pages that failed get no entry, which is why they are tried again on the next read. The
    // blank page has no ink to tie an entry to.
    EXPECT_FALSE(entries.count("p2") || entries.count("broken") || entries.count("none"));

    service->read("Notes");
    EXPECT_EQ(recognizer->calls, 4);  // only the failing page is tried again
    // The new ink no longer fits the stored fingerprint, so the page is recognised again. Asking
    // for page 1 alone leaves the failing page 2 untouched, which keeps the count at 5.
    test::writeFile(home.inkFile("nb", "p1"), markedPage(11));
    EXPECT_EQ(service->read("Notes", std::vector<int64_t>{1}).at(0).raw, "page 11");
    EXPECT_EQ(recognizer->calls, 5);
}

TEST_F(Reading, SelectsPagesByNumber) {
    // A number given twice returns the page twice but has it recognised once.
    auto twice = service->read("Notes", std::vector<int64_t>{3, 3});
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0], twice[1]);
    EXPECT_EQ(twice[0].number, 3);
    EXPECT_EQ(recognizer->calls, 1);
    // An empty list selects no pages, whereas leaving the list out selects all of them.
    EXPECT_TRUE(service->read("Notes", std::vector<int64_t>{}).empty());
    // Just below the first page, just above the sixth, and the lowest possible number. Page 1 is
    // valid and still pending, so recognising before the check would raise the number of calls.
    for (int64_t bad : {int64_t{0}, int64_t{7}, INT64_MIN}) {
        try {
            service->read("Notes", std::vector<int64_t>{1, bad});
            FAIL();
        } catch (const Failure& failure) {
            EXPECT_EQ(failure, Failure::noSuchPage("Notes", bad));
        }
    }
    EXPECT_EQ(recognizer->calls, 1);  // nothing recognised before the check
}

TEST_F(Reading, IndexAllReportsFailuresAndProgress) {
    home.notebook({"second", "Zeta", "", markedPages(2, 20), std::nullopt});
    std::vector<std::pair<int64_t, int64_t>> seen;
    auto report = service->indexAll([&](int64_t done, int64_t total) { seen.emplace_back(done, total); });
    EXPECT_EQ(report.recognized, 5);  // p1, p3, empty and the two pages of Zeta
    EXPECT_EQ(report.failed, (std::vector<std::string>{"/Notes page 2: the engine refused page 2",
                                                       "/Notes page 5: truncated(at: 43)"}));
    // The total is 7 and not 8, because the page without ink is not counted. Failed pages do
    // count: 5 recognised and 2 failed make up the 7.
    const std::vector<std::pair<int64_t, int64_t>> expected{{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}};
    EXPECT_EQ(seen, expected);

    seen.clear();
    // Current pages still move the progress on, so a second run reports the same seven steps
    // although it recognises nothing.
    report = service->indexAll([&](int64_t done, int64_t total) { seen.emplace_back(done, total); });
    EXPECT_EQ(report.recognized, 0);
    EXPECT_EQ(report.failed.size(), 2u);
    EXPECT_EQ(seen, expected);
}

TEST_F(Reading, InkFileAboveTheBoundIsADamagedPage) {
    // Sparse: the file takes no room, and it is refused before a byte of it is read.
    const auto big = home.inkFile("nb", "p3");
    // truncate() can also make a file longer, and the added part reads as zeros. One byte above
    // the limit is enough for the page to be refused.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(InkFile::maxSize) + 1), 0);
    auto report = service->indexAll();
    EXPECT_EQ(report.failed, (std::vector<std::string>{"/Notes page 2: the engine refused page 2",
                                                       "/Notes page 3: malformed(\"ink file larger than 64 MiB\")",
                                                       "/Notes page 5: truncated(at: 43)"}));
    EXPECT_EQ(recognizer->calls, 2);  // pages 1 and 2
    const auto pages = service->read("Notes", std::vector<int64_t>{3});
    // Reading still returns the page, marked as having ink but with no text. Drawing it as an
    // image has nothing to fall back on and throws the parse error.
    EXPECT_TRUE(pages.at(0).hasInk && pages.at(0).raw.empty());
    EXPECT_THROW(service->pageImage("Notes", 3, 1.0), LinesFile::ParseError);

    // At the bound itself the file is read and parsed as usual.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(InkFile::maxSize)), 0);
    EXPECT_EQ(InkFile::read(big).size(), InkFile::maxSize);
}

TEST_F(Reading, AnEntryWithoutTheOutsideShareIsPending) {
    // The fingerprint and the text are both right, so the missing share is the one thing that can
    // make this page pending.
    test::cacheCurrent(home, "nb", "p1", "page 1", std::nullopt);
    auto report = service->indexAll();
    EXPECT_EQ(NoteIndex(home.indexFolder()).entries("nb").at("p1").outside, 0.0);
    EXPECT_EQ(report.recognized, 3);  // p1 gained its share, p3 and the empty page are new
}

TEST(ReadingFailures, AnUnreadableInkFileEndsTheRunAfterTheEarlierNotebooksAreStored) {
    NotesHome home;
    home.notebook({"a", "Alpha", "", markedPages(2), std::nullopt});
    home.notebook({"b", "Beta", "", markedPages(2, 10), std::nullopt});
    auto recognizer = std::make_shared<FakeRecognizer>();
    // The second notebook's ink vanishes after the library was listed.
    recognizer->onCall = [&](int) { std::filesystem::remove(home.inkFile("b", "p2")); };
    auto service = home.service(recognizer);
    std::vector<int64_t> progress;
    EXPECT_THROW(service->indexAll([&](int64_t done, int64_t) { progress.push_back(done); }),
                 std::filesystem::filesystem_error);
    // The progress covers the pages of both notebooks, although just Alpha's two reach the
    // recogniser.
    EXPECT_EQ(progress, (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(NoteIndex(home.indexFolder()).entries("a").size(), 2u);
    // Nothing of Beta is stored, not even for its page that is still readable.
    EXPECT_TRUE(NoteIndex(home.indexFolder()).entries("b").empty());
    EXPECT_EQ(recognizer->calls, 2);
}

TEST(ParallelRecognition, GivesTheSameResultsAsOneWorker) {
    // Runs the same notebook in a home of its own and returns the report, the stored entries and
    // the pages, so that two runs can be compared. The factory is for the engines beyond the
    // first, and the second parameter counts how often it is asked.
    auto run = [](unsigned workers, int& enginesMade) {
        NotesHome home;
        auto pages = markedPages(24);
        pages[4].ink = LinesWriter::header(3);
        // Inserted as the tenth page, it moves the later ones up by one. That is why mark 17 fails
        // as page 18 below, while the broken fifth page keeps its number.
        pages.insert(pages.begin() + 9, test::PageSpec{"p3", markedPage(3), std::nullopt});  // a page id listed twice
        home.notebook({"nb", "Notes", "", pages, std::nullopt});
        std::map<int, FakeRecognizer::Answer> script{{17, {"", {}, true}}, {8, {noisy, {{0, 0, 0.5, 1}}, false}}};
        auto first = std::make_shared<FakeRecognizer>(script);
        std::vector<std::shared_ptr<FakeRecognizer>> made{first};
        std::mutex mutex;
        auto service = home.service(first, workers, [&] {
            // Protects the counter and the list in case workers ask for engines at the same time.
            // The returned pointer is copied before the lock is released.
            std::lock_guard guard(mutex);
            ++enginesMade;
            made.push_back(std::make_shared<FakeRecognizer>(script));
            return made.back();
        });
        std::vector<int64_t> progress;
        auto report = service->indexAll([&](int64_t done, int64_t) { progress.push_back(done); });
        int calls = 0;
        for (const auto& engine : made) calls += engine->calls;
        // Of the 24 different pages the fifth cannot be parsed, which leaves 23. The second
        // listing of p3 adds no call, but it does count among the 25 steps of the progress.
        EXPECT_EQ(calls, 23);  // every distinct readable ink once
        EXPECT_EQ(progress.size(), 25u);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        return std::make_tuple(report, NoteIndex(home.indexFolder()).entries("nb"), service->read("Notes"));
    };
    int one = 0, four = 0;
    auto sequential = run(1, one);
    auto parallel = run(4, four);
    EXPECT_EQ(one, 0);
    // Four workers need three more engines, because the one handed to the service serves the first
    // worker.
    EXPECT_EQ(four, 3);
    EXPECT_EQ(std::get<0>(sequential), std::get<0>(parallel));
    // Failures are listed in page order even when several workers finish at different times.
    EXPECT_EQ(std::get<0>(parallel).failed, (std::vector<std::string>{"/Notes page 5: truncated(at: 43)",
                                                                      "/Notes page 18: the engine refused page 17"}));
    EXPECT_EQ(std::get<1>(sequential), std::get<1>(parallel));
    auto pages = std::get<2>(parallel);
    auto sequentialPages = std::get<2>(sequential);
    // The two runs write their files at different moments, so the pages' times may differ and are
    // cleared before the comparison.
    for (auto* list : {&pages, &sequentialPages})
        for (auto& page : *list) page.modified.reset();
    EXPECT_EQ(sequentialPages, pages);
    // Page 8 lies before the inserted page, so it still has mark 8 and the scripted text with a
    // noise line.
    EXPECT_TRUE(pages[7].uncertain);
}

TEST(ParallelRecognition, AnEngineThatCannotBeMadeFailsTheReadAndStoresNothing) {
    NotesHome home;
    home.notebook({"nb", "Notes", "", markedPages(4), std::nullopt});
    auto first = std::make_shared<FakeRecognizer>();
    // The return type is spelled out because the body just throws; otherwise it would be deduced
    // as void and not fit the factory.
    auto service = home.service(first, 4, []() -> std::shared_ptr<HandwritingRecognizer> {
        throw std::runtime_error("no engine for a second worker");
    });
    try {
        service->read("Notes");
        ADD_FAILURE() << "the read succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no engine for a second worker");
    }
    // Even the engine that was available got no page, so a failure to make the others stops the
    // read before any recognition.
    EXPECT_EQ(first->calls, 0);
    EXPECT_TRUE(NoteIndex(home.indexFolder()).entries("nb").empty());
}

// Two stores in one library hold a notebook with the same id. "Beta" is found by name, and the
// steps after that must not look the id up again.
TEST(DuplicateIds, LaterStepsUseTheNotebookFoundFirst) {
    NotesHome home;
    const auto first = home.library() / "copyA";
    const auto second = home.library() / "copyB";
    home.notebook({"dup", "Alpha", "", markedPages(1), std::nullopt}, first);
    home.notebook({"dup", "Beta", "", markedPages(2, 5), std::nullopt}, second);
    auto service = home.service(std::make_shared<FakeRecognizer>());
    // Alpha has a single page, so a step that landed there through the shared id could not find
    // page 2.
    auto page = service->correct("Beta", 2, "Second page of Beta", Correction::Author::user());
    EXPECT_EQ(page.number, 2);
    EXPECT_EQ(page.text, "Second page of Beta");
    EXPECT_EQ(service->read("Beta").size(), 2u);
}

}  // namespace
}  // namespace tavrin
