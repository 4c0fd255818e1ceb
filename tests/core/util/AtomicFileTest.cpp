/*
 * Checks that AtomicFile::write replaces a file as a whole by renaming a temporary file from the
 * same folder over it, and what remains on disk after success, after failure and after a killed
 * writer. Counting the folder's entries shows whether a temporary was left.
 */
#include "core/util/AtomicFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    auto file = dir / "a.json";
    AtomicFile::write(file, "first");
    // The new file gets the mode asked for in this call, not that of the file it replaces.
    AtomicFile::write(file, "second", AtomicFile::Access::ownerOnly);
    EXPECT_EQ(AtomicFile::readPlain(file), "second");
    EXPECT_EQ(test::fileMode(file), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailureKeepsEarlierFileAndRemovesTemporary) {
    TempDir dir;
    auto folder = dir / "sub";
    fs::create_directory(folder);
    AtomicFile::write(folder / "x", "old");
    fs::create_directory(folder / "blocker");  // renaming a file over a folder fails
    EXPECT_THROW(AtomicFile::write(folder / "blocker", "new"), fs::filesystem_error);
    EXPECT_EQ(AtomicFile::readPlain(folder / "x"), "old");
    // Only "x" and "blocker" remain; a third entry would be a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    EXPECT_THROW(AtomicFile::write(dir / "missing" / "f", "x"), fs::filesystem_error);
}

TEST(AtomicFile, OwnerOnlyFoldersAre0700WhenMadeAndKeepTheirModeWhenTheyExist) {
    TempDir dir;
    AtomicFile::createFolders(dir / "made" / "inner", AtomicFile::Access::ownerOnly);
    EXPECT_EQ(test::fileMode(dir / "made" / "inner"), 0700u);
    // A folder the program did not make, such as a shared one named by TAVRIN_HOME, is left as it is.
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all);
    AtomicFile::createFolders(dir / "shared", AtomicFile::Access::ownerOnly);
    EXPECT_EQ(test::fileMode(dir / "shared"), 0777u);
    // The folder stays open to everyone, so the file's own mode has to protect its content.
    AtomicFile::write(dir / "shared" / "secret", "token", AtomicFile::Access::ownerOnly);
    EXPECT_EQ(test::fileMode(dir / "shared" / "secret"), 0600u);
}

TEST(AtomicFile, AWriterRemovesOldTemporaryFilesThatAKilledWriterLeft) {
    TempDir dir;
    // A temporary is named after its target: a dot, the file name, ".tmp-" and twelve hex digits.
    // "notours" does not fit that form, so it stays although it is just as old.
    const auto stale = dir / ".config.json.tmp-0123456789ab";
    const auto fresh = dir / ".notes.json.tmp-ba9876543210";
    const auto unrelated = dir / ".config.json.tmp-notours";
    for (const auto& file : {stale, fresh, unrelated}) test::writeFile(file, "half");
    // Five minutes is old enough to count as abandoned, while `fresh` keeps its current time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    fs::last_write_time(stale, old);
    fs::last_write_time(unrelated, old);
    AtomicFile::write(dir / "config.json", "{}");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));  // it may belong to a writer still at work
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_EQ(test::readFile(dir / "config.json"), "{}");
}

}  // namespace
}  // namespace tavrin
