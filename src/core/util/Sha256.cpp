/*
 * Computes SHA-256 through OpenSSL's EVP interface and renders it as hexadecimal text. Memory and
 * file input share one course: newDigest prepares a context, updates feed it, and finish closes
 * it. For a file, the descriptor is checked first and its chunks go into the context as
 * Descriptor::readAll delivers them.
 */
#include "core/util/Sha256.h"

#include "core/util/Descriptor.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace tavrin::Sha256 {
namespace {

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

Digest newDigest() {
    Digest context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    return context;
}

// Ends the computation: the context takes no further updates unless it is initialised again.
std::string finish(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xAF gives 'a' (10), then 'f' (15).
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 15]);
    }
    return text;
}

}  // namespace

std::string hex(std::string_view bytes) {
    auto context = newDigest();
    EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    return finish(context.get());
}

std::string hexOfFile(const std::filesystem::path& path) {
    // Non-blocking, and only a regular file is read: a FIFO put in a file's place never hangs.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    auto failure = [&](int error) {
        return std::filesystem::filesystem_error("cannot read file", path,
                                                 std::error_code(error, std::generic_category()));
    };
    if (fd < 0) throw failure(errno);
    struct stat attributes {};
    // A failed fstat and a file of another type are both reported as EINVAL.
    if (::fstat(fd, &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
        ::close(fd);
        throw failure(EINVAL);
    }
    auto context = newDigest();
    const bool whole = Descriptor::readAll(
        fd, [&](std::string_view chunk) { EVP_DigestUpdate(context.get(), chunk.data(), chunk.size()); });
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!whole) throw failure(error);
    return finish(context.get());
}

}  // namespace tavrin::Sha256
