/*
 * Ties an exclusive flock to the life of an open descriptor. The constructor and tryLock both open
 * the file and first ask for the lock without blocking; when it is held, the constructor waits and
 * tryLock gives up. A negative fd_ marks an object that owns nothing.
 */
#include "core/util/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

namespace tavrin {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

int openLockFile(const std::filesystem::path& file) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_CLOEXEC keeps a program
    // started later from inheriting the descriptor, which could hold the lock beyond this object's
    // life.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail("cannot open the lock file", file, errno);
    return fd;
}

// flock with `operation`; false when it would block (LOCK_NB).
bool lockFile(int fd, int operation, const std::filesystem::path& file) {
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        fail("cannot lock", file, errno);
    }
    return true;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& file, const std::function<void()>& onWait) {
    fd_ = openLockFile(file);
    try {
        if (lockFile(fd_, LOCK_EX | LOCK_NB, file)) return;
        if (onWait) onWait();
        lockFile(fd_, LOCK_EX, file);
    } catch (...) {
        ::close(fd_);  // the destructor does not run for a constructor that throws
        throw;
    }
}

std::optional<FileLock> FileLock::tryLock(const std::filesystem::path& file) {
    // This object owns the descriptor once it is opened, so its destructor closes it when the lock
    // is busy or lockFile throws.
    FileLock lock;
    lock.fd_ = openLockFile(file);
    if (!lockFile(lock.fd_, LOCK_EX | LOCK_NB, file)) return std::nullopt;
    return lock;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the lock
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
    // Otherwise the moved-from object would close the descriptor too and drop the lock under its
    // new owner.
    other.fd_ = -1;
}

}  // namespace tavrin
