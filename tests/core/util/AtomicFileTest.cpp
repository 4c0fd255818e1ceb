#include "core/util/AtomicFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    auto file = dir / "a.json";
    AtomicFile::write(file, "first");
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
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    EXPECT_THROW(AtomicFile::write(dir / "missing" / "f", "x"), fs::filesystem_error);
}

TEST(AtomicFile, OwnerOnlyFoldersAre0700EvenWhenTheyExist) {
    TempDir dir;
    fs::create_directory(dir / "home");
    fs::permissions(dir / "home", fs::perms::all);
    AtomicFile::createFolders(dir / "home", AtomicFile::Access::ownerOnly);
    EXPECT_EQ(test::fileMode(dir / "home"), 0700u);
}

}  // namespace
}  // namespace tavrin
