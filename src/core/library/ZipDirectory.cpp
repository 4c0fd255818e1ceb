/*
 * Finds a zip archive's end record by scanning the file's tail backwards, turns to the ZIP64
 * records when a field there is at its maximum, then walks the central directory and adds up the
 * unpacked sizes. Each step rests on the one before: the end record gives the directory's size and
 * end, which fix where its reading starts. File access goes through File::read, which gives the
 * full count of bytes or nothing. A failed check at any step makes the result absent, never a
 * partial sum. The entries themselves are not unpacked, so the sum is what the archive claims, not
 * a measured size.
 */
#include "core/library/ZipDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace tavrin::ZipDirectory {
namespace {

constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t zip64EndSignature = 0x06064b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr uint32_t entrySignature = 0x02014b50;
constexpr size_t endSize = 22, locatorSize = 20, zip64EndSize = 56, entrySize = 46;
// A directory larger than this is no notebook archive.
constexpr uint64_t maxDirectorySize = uint64_t{64} << 20;

// Little-endian whatever the host's byte order: the bytes 50 4B 05 06 give 0x06054b50. Nothing is
// bounds-checked here, so callers must make sure that at + width lies within bytes, and width may
// be at most 8.
uint64_t little(std::string_view bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

struct File {
    int fd;
    ~File() { ::close(fd); }
    std::optional<std::string> read(uint64_t offset, uint64_t size) const {
        // Allocates the whole size up front, so callers must limit it first; the largest request
        // is a directory of maxDirectorySize.
        std::string bytes(size, '\0');
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file ended early, for example because it shrank after fstat; a short
            // read counts as a failure.
            if (n <= 0) return std::nullopt;
            done += static_cast<size_t>(n);
        }
        return bytes;
    }
};

uint64_t saturatedSum(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The unpacked size of one entry: the ZIP64 extra field holds it when the header says 0xFFFFFFFF.
std::optional<uint64_t> entrySizeOf(std::string_view entry, std::string_view extra) {
    uint64_t size = little(entry, 24, 4);
    if (size != 0xFFFFFFFF) return size;
    for (size_t at = 0; at + 4 <= extra.size();) {
        const uint64_t id = little(extra, at, 2), length = little(extra, at + 2, 2);
        // A block that claims more bytes than are left ends the search, and the size then counts
        // as unknown.
        if (at + 4 + length > extra.size()) break;
        if (id == 0x0001 && length >= 8) return little(extra, at + 4, 8);
        at += 4 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<uint64_t> declaredUnpackedSize(const std::filesystem::path& archive) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The type is then checked
    // on the open descriptor, so the check and the reads concern the same file.
    File file{::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return std::nullopt;
    struct stat attributes {};
    if (::fstat(file.fd, &attributes) != 0 || !S_ISREG(attributes.st_mode)) return std::nullopt;
    const uint64_t fileSize = static_cast<uint64_t>(attributes.st_size);
    if (fileSize < endSize) return std::nullopt;

    // The end record sits in the last 22 bytes plus a comment of at most 65535 bytes.
    const uint64_t tailSize = std::min<uint64_t>(fileSize, endSize + 0xFFFF);
    const auto tail = file.read(fileSize - tailSize, tailSize);
    if (!tail) return std::nullopt;
    // Starts one past the last possible position because the loop decrements first: with a
    // 100-byte tail, end is 79 and the first position tested is 78.
    size_t end = tail->size() - endSize + 1;
    do {
        --end;
        if (little(*tail, end, 4) == endSignature && end + endSize + little(*tail, end + 20, 2) <= tail->size()) break;
    } while (end > 0);
    // The loop also stops at position 0 without a match, so the signature is tested again.
    if (little(*tail, end, 4) != endSignature) return std::nullopt;
    const uint64_t endAt = fileSize - tailSize + end;

    uint64_t entries = little(*tail, end + 10, 2), directorySize = little(*tail, end + 12, 4);
    uint64_t directoryEnd = endAt;
    // A field at its maximum marks a value kept in the ZIP64 record, which is found through the
    // locator directly in front of the end record.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || little(*tail, end + 16, 4) == 0xFFFFFFFF) {
        if (endAt < locatorSize) return std::nullopt;
        const auto locator = file.read(endAt - locatorSize, locatorSize);
        if (!locator || little(*locator, 0, 4) != zip64LocatorSignature) return std::nullopt;
        const uint64_t zip64At = little(*locator, 8, 8);
        if (zip64At > endAt - locatorSize) return std::nullopt;
        const auto record = file.read(zip64At, zip64EndSize);
        if (!record || little(*record, 0, 4) != zip64EndSignature) return std::nullopt;
        entries = little(*record, 32, 8);
        directorySize = little(*record, 40, 8);
        directoryEnd = zip64At;
    }
    // The directory is taken from where it ends, so bytes in front of the archive do not matter.
    if (directorySize > directoryEnd || directorySize > maxDirectorySize) return std::nullopt;
    const auto directory = file.read(directoryEnd - directorySize, directorySize);
    if (!directory) return std::nullopt;

    uint64_t total = 0;
    size_t at = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        // Ends the walk at the directory's last byte however large the declared entry count is,
        // since each entry takes at least 46 bytes.
        if (at + entrySize > directory->size() || little(*directory, at, 4) != entrySignature) return std::nullopt;
        const size_t nameLength = little(*directory, at + 28, 2), extraLength = little(*directory, at + 30, 2),
                     commentLength = little(*directory, at + 32, 2);
        const size_t next = at + entrySize + nameLength + extraLength + commentLength;
        if (next > directory->size()) return std::nullopt;
        const std::string_view entry(directory->data() + at, entrySize);
        const std::string_view extra(directory->data() + at + entrySize + nameLength, extraLength);
        const auto size = entrySizeOf(entry, extra);
        if (!size) return std::nullopt;
        total = saturatedSum(total, *size);
        at = next;
    }
    return total;
}

}  // namespace tavrin::ZipDirectory
