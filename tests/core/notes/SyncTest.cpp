// The note service's sync: the source run under the home folder's sync lock, the last-sync
// stamp, recognition of what the copy brought.
#include "NotesFixture.h"
#include "core/sources/LibrarySync.h"
#include "core/util/AtomicFile.h"
#include "core/util/FileLock.h"

#include <gtest/gtest.h>
#include <future>
#include <stdexcept>
#include <thread>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::NotesHome;

// A source that runs a script of its own instead of copying from anywhere.
class ScriptedSource : public LibrarySync {
public:
    explicit ScriptedSource(std::function<void()> script) : script_(std::move(script)) {}
    // Counts before calling the script, so a run that throws is counted too.
    void run() override {
        ++runs;
        script_();
    }
    // Atomic because one test runs the source on a second thread while reading the count from its
    // own.
    std::atomic<int> runs{0};

private:
    std::function<void()> script_;
};

// Each test gets its own home folder and recognizer. Services made by service() share both, so
// what one sync writes to disk is there for the next service.
class Sync : public ::testing::Test {
protected:
    // Builds a service over the fixture's home. A null source means there is nothing to sync from,
    // and an absent exportTarget means no export. The waiting callback becomes
    // options.syncWaiting, which sync calls when another holder has the lock.
    std::unique_ptr<NoteService> service(std::shared_ptr<LibrarySync> source,
                                         std::optional<AISettings> ai = std::nullopt,
                                         std::optional<fs::path> exportTarget = std::nullopt,
                                         std::function<void()> waiting = {}) {
        NoteService::Options options;
        options.workers = 1;
        // A fixed clock makes the text of the stamp predictable: 1734700000123 ms is written as
        // "1734700000.123".
        options.clock = [] { return test::dateFromMs(1734700000123); };
        options.syncWaiting = std::move(waiting);
        return std::make_unique<NoteService>(Library(home.library(), home.home() / "cache"),
                                             NoteIndex(home.indexFolder()), recognizer, std::move(source), exportTarget,
                                             true, std::nullopt, nullptr, ai, options);
    }
    // A source that brings one notebook of two inked pages into the library.
    std::shared_ptr<ScriptedSource> copyingSource() {
        // The script captures the fixture by pointer and writes the notebook when the source runs,
        // not when it is made, so the library stays empty until sync.
        return std::make_shared<ScriptedSource>([this] {
            home.notebook({"nb1",
                           "Work",
                           "",
                           {{"p1", test::markedPage(1), std::nullopt}, {"p2", test::markedPage(2), std::nullopt}},
                           std::nullopt});
        });
    }
    fs::path stamp() const { return home.indexFolder() / "last-sync"; }

    NotesHome home;
    // Kept as a member so that a test can check how often it was called after the service has used
    // it.
    std::shared_ptr<test::FakeRecognizer> recognizer = std::make_shared<test::FakeRecognizer>();
};

TEST_F(Sync, WithoutSourceFailsFirstAndStampsNothing) {
    // There is inked, unrecognised work waiting, so the zero calls checked at the end show that
    // sync gave up before recognition and not that it had nothing to do.
    home.notebook({"nb1", "Work", "", {{"p1", test::markedPage(1), std::nullopt}}, std::nullopt});
    auto notes = service(nullptr);
    try {
        notes->sync();
        // Reached just when sync returns normally. A try block is used because the kind and the
        // message of the failure are checked, not only its type.
        FAIL() << "sync without a source succeeded";
    } catch (const NoteService::Failure& failure) {
        EXPECT_EQ(failure.kind(), NoteService::Failure::Kind::noSync);
        EXPECT_STREQ(failure.what(), NoteService::Failure::noSyncMessage.c_str());
    }
    EXPECT_FALSE(fs::exists(stamp()));
    EXPECT_EQ(recognizer->calls, 0);  // nothing was recognised either
}

TEST_F(Sync, CopiesStampsAndRecognisesOnAFreshHome) {
    // The index folder does not exist yet, so sync has to create it before the stamp can be
    // written.
    ASSERT_FALSE(fs::exists(home.indexFolder()));
    auto source = copyingSource();
    auto notes = service(source);
    std::vector<std::pair<int64_t, int64_t>> steps;
    const auto report = notes->sync([&](int64_t done, int64_t total) { steps.emplace_back(done, total); });

    EXPECT_EQ(source->runs, 1);
    // The library was empty before the source ran, so a count of 1 shows that notebooks are
    // counted after the copy.
    EXPECT_EQ(report.notebooks, 1);
    EXPECT_EQ(report.index.recognized, 2);
    EXPECT_TRUE(report.index.failed.empty());
    EXPECT_FALSE(report.ai);
    EXPECT_FALSE(report.exportReport);
    ASSERT_FALSE(steps.empty());
    // Progress must end with done equal to total, here the two inked pages.
    EXPECT_EQ(steps.back(), (std::pair<int64_t, int64_t>{2, 2}));

    EXPECT_EQ(test::readFile(stamp()), "1734700000.123");
    const auto status = notes->status();
    ASSERT_TRUE(status.lastSync);
    // The stamp is a 64-bit float of seconds: good to well under a microsecond.
    EXPECT_LT(std::chrono::abs(*status.lastSync - test::dateFromMs(1734700000123)), std::chrono::microseconds(1));
    // Both pages were recognised within the sync, so a status taken right after it finds none
    // pending.
    EXPECT_EQ(status.pendingPages, 0);
}

TEST_F(Sync, SourceFailureEndsTheSyncBeforeTheStamp) {
    auto notes = service(std::make_shared<ScriptedSource>([] { throw std::runtime_error("the tablet went away"); }));
    EXPECT_THROW(
        {
            try {
                // The inner catch checks that the source's own message arrives unchanged, then
                // rethrows so that EXPECT_THROW still sees the exception.
                notes->sync();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "the tablet went away");
                throw;
            }
        },
        std::runtime_error);
    // No stamp after a failed copy: otherwise status would show a sync that never completed.
    EXPECT_FALSE(fs::exists(stamp()));
}

TEST_F(Sync, AStampThatCannotBeWrittenDoesNotFailTheSync) {
    home.notebook({"nb1", "Work", "", {{"p1", test::markedPage(1), std::nullopt}}, std::nullopt});
    // A file cannot be written over a folder, which makes the stamp fail while the rest of the
    // sync can work. Reading it back then gives no date instead of an error.
    fs::create_directories(stamp());  // a folder where the stamp file belongs
    auto notes = service(std::make_shared<ScriptedSource>([] {}));
    EXPECT_EQ(notes->sync().notebooks, 1);
    EXPECT_FALSE(notes->status().lastSync);
}

TEST_F(Sync, NoAIRunWithoutCorrectorAndExportsIntoTheFolder) {
    // Asking for AI on sync is not enough: service() hands over no corrector, so the report has no
    // AI part.
    AISettings ai;
    ai.onSync = true;
    const fs::path exportFolder = home.home() / "export";
    auto notes = service(copyingSource(), ai, exportFolder);
    const auto report = notes->sync();
    EXPECT_FALSE(report.ai);
    ASSERT_TRUE(report.exportReport);
    EXPECT_EQ(report.exportReport->target, exportFolder.string());
    ASSERT_EQ(report.exportReport->written.size(), 2u);  // the PDF and the one day's note
    // Written paths are relative to the export folder, with a subfolder per notebook.
    EXPECT_EQ(report.exportReport->written[1], "Work/Work.pdf");
    EXPECT_TRUE(fs::exists(exportFolder / "Work" / "Work.pdf"));
    // The same home is synced again by a service without a target; the export folder left from the
    // first sync does not trigger an export.
    EXPECT_FALSE(service(copyingSource())->sync().exportReport);  // no export folder, no export
}

TEST_F(Sync, TheSourceRunsHoldingTheHomeFoldersLock) {
    // Optional, so that a script that never ran (empty) is told apart from a lock found taken
    // (false). The comparison below accepts just the latter.
    std::optional<bool> freeDuringRun;
    // This first service exists to be asked for the path of the lock file, which the script of the
    // second one needs. It never syncs.
    auto notes = service(nullptr);
    const auto lockFile = notes->syncLockFile();
    EXPECT_EQ(lockFile, home.home() / "sync.lock");
    // The script tries the lock from inside run(), while sync holds it, so tryLock must come back
    // empty even within the same process.
    notes = service(std::make_shared<ScriptedSource>([&] { freeDuringRun = FileLock::tryLock(lockFile).has_value(); }));
    notes->sync();
    EXPECT_EQ(freeDuringRun, false);
    EXPECT_TRUE(FileLock::tryLock(lockFile).has_value());  // let go afterwards
}

TEST_F(Sync, ASecondSyncWaitsForTheCopyRunning) {
    // Stands in for another sync by holding the lock from the test itself.
    auto first = std::make_optional<FileLock>(home.home() / "sync.lock");  // a sync copying elsewhere
    std::promise<void> waiting;
    auto source = copyingSource();
    // Sync calls this once it finds the lock taken. A promise can be set a single time, so the
    // test also relies on one call per wait.
    auto notes = service(source, std::nullopt, std::nullopt, [&] { waiting.set_value(); });
    std::thread second([&] { notes->sync(); });
    // Blocks until the second sync is known to be waiting. Only then does a run count of 0 prove
    // that it was held back and not merely slow to start.
    waiting.get_future().wait();
    EXPECT_EQ(source->runs, 0);
    // The lock must go before join: the second thread cannot finish while it is held.
    first.reset();
    second.join();
    EXPECT_EQ(source->runs, 1);
}

TEST(LastSyncText, ShortestDecimalThatReadsBack) {
    // Whole seconds are written without a decimal point and fractions without trailing zeros, so
    // 1500 ms becomes "1.5".
    const struct {
        int64_t ms;
        const char* text;
    } rows[] = {{1734700000123, "1734700000.123"}, {1734700000000, "1734700000"}, {0, "0"}, {1500, "1.5"}};
    for (const auto& row : rows) EXPECT_EQ(NoteService::lastSyncText(test::dateFromMs(row.ms)), row.text) << row.ms;
    // Microseconds survive as well: near this value neighbouring doubles lie about 0.24
    // microseconds apart, so six decimals are still distinct.
    const Date precise = Date(std::chrono::microseconds(1734700000123456));
    EXPECT_EQ(NoteService::lastSyncText(precise), "1734700000.123456");
}

}  // namespace
}  // namespace tavrin
