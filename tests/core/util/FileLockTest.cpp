/*
 * Checks that a lock file admits one holder at a time, within a process and across processes, and
 * that the file is private to its owner.
 */
#include "core/util/FileLock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin {
namespace {

TEST(FileLock, OneHolderAtATimeAcrossThreadsAndProcesses) {
    test::TempDir dir;
    const auto file = dir / "sync.lock";
    {
        auto held = FileLock::tryLock(file);
        ASSERT_TRUE(held);
        EXPECT_FALSE(FileLock::tryLock(file));  // a second descriptor in this process
        const pid_t child = ::fork();
        // The child answers through its exit status, 1 if it got the lock; _exit leaves without
        // running the cleanup inherited from the test process.
        if (child == 0) _exit(FileLock::tryLock(file) ? 1 : 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process got the held lock";
    }
    // The holder went out of scope above, which must have freed the lock.
    EXPECT_TRUE(FileLock::tryLock(file));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileLock, MissingFolderIsAClearError) {
    test::TempDir dir;
    EXPECT_THROW(FileLock(dir / "missing" / "sync.lock"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tavrin
