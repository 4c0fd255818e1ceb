/*
 * Checks a reader that accepts regular files, directly or through a link, up to a byte limit, and
 * reports each refusal as a filesystem error with its own code.
 */
#include "core/util/RegularFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(RegularFile, ReadsOnlyRegularFilesWithinTheBound) {
    TempDir dir;
    test::writeFile(dir / "four", "1234");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "four", dir / "link");
    // The limit is inclusive: four bytes pass with 4 and fail with 3 in the table below.
    EXPECT_EQ(RegularFile::read(dir / "four", 4), "1234");
    EXPECT_EQ(RegularFile::read(dir / "link", 4), "1234");
    struct Case {
        std::string name;
        uintmax_t limit;
        std::errc error;
    };
    const std::vector<Case> cases{
        {"four", 3, std::errc::file_too_large},
        {"fifo", 100, std::errc::invalid_argument},  // opened without waiting for a writer
        {"folder", 100, std::errc::invalid_argument},
        {"none", 100, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        try {
            RegularFile::read(dir / c.name, c.limit);
            // Reached when read returns instead of throwing, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE() << c.name << " was read";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), c.error) << c.name;
            // Must hold for the first case and for none of the other three.
            EXPECT_EQ(RegularFile::isTooLarge(error), c.error == std::errc::file_too_large) << c.name;
        }
    }
}

}  // namespace
}  // namespace tavrin
