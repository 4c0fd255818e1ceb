/*
 * Checks SHA-256 digests, as lowercase hex, against known values, and that a missing file or a
 * FIFO throws instead of giving a digest.
 */
#include "core/util/Sha256.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(Sha256, KnownDigestsOfBytesAndFiles) {
    EXPECT_EQ(Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    TempDir dir;
    test::writeFile(dir / "abc", "abc");
    // The digest covers exactly three bytes; a trailing newline would change it.
    EXPECT_EQ(Sha256::hexOfFile(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_THROW(Sha256::hexOfFile(dir / "none"), fs::filesystem_error);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_THROW(Sha256::hexOfFile(dir / "fifo"), fs::filesystem_error);  // not waited on
}

}  // namespace
}  // namespace tavrin
