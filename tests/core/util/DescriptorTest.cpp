/*
 * Checks that reading a descriptor to its end delivers all bytes in order, and that a failed read
 * is reported rather than taken for the end. A pipe fed by a second thread covers success; a
 * folder, which opens but cannot be read, covers failure.
 */
#include "core/util/AtomicFile.h"
#include "core/util/Descriptor.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

namespace tavrin {
namespace {

TEST(Descriptor, ReadAllTakesEveryChunkToTheEndAndReportsAFailedRead) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::string sent(200000, 'x');  // several reads and several pipe fills
    // Letters spread through the run of x make a lost or swapped chunk visible.
    for (size_t i = 0; i < sent.size(); i += 997) sent[i] = static_cast<char>('a' + i % 26);
    // Writing needs its own thread: 200000 bytes overfill a default pipe, so writing before
    // reading would block.
    std::thread writer([&] {
        Descriptor::writeAll(pipeEnds[1], sent);
        ::close(pipeEnds[1]);
    });
    std::string received;
    EXPECT_TRUE(Descriptor::readAll(pipeEnds[0], [&](std::string_view chunk) { received.append(chunk); }));
    writer.join();
    ::close(pipeEnds[0]);
    EXPECT_EQ(received, sent);

    test::TempDir dir;
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(Descriptor::readAll(folder, [](std::string_view) { ADD_FAILURE() << "a chunk from a folder"; }));
    // Checked before close, which may overwrite errno.
    EXPECT_EQ(errno, EISDIR);
    ::close(folder);
    try {
        AtomicFile::readPlain(dir.path());
        ADD_FAILURE() << "a folder was read";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
    }
}

}  // namespace
}  // namespace tavrin
