/*
 * Growable byte storage that starts on the C heap and moves once to anonymous mapped pages, when
 * its capacity reaches 64 KiB. append() asks reserve() for room and then copies; mapped_ records
 * which kind of memory data_ is, so growth and the destructor pick the matching calls.
 */
#include "mcp/ReceiveBuffer.h"

#include <sys/mman.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tavrin::mcp {
namespace {

// Below this the allocator's own heap serves; above it the allocator could keep freed memory
// for itself, so the buffer maps its pages directly.
constexpr std::size_t mappedFrom = 64 * 1024;
constexpr std::size_t smallest = 512;

}  // namespace

ReceiveBuffer::~ReceiveBuffer() {
    if (mapped_)
        ::munmap(data_, capacity_);
    else
        std::free(data_);
}

void ReceiveBuffer::append(std::string_view bytes) {
    if (bytes.empty()) return;
    // size_ never exceeds capacity_, so the subtraction cannot wrap; an exact fit does not grow.
    if (bytes.size() > capacity_ - size_) reserve(size_ + bytes.size());
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void ReceiveBuffer::reserve(std::size_t wanted) {
    // Doubles from 512: 500 bytes held and 600 more want 1100, which gives 2048.
    std::size_t capacity = capacity_ ? capacity_ : smallest;
    while (capacity < wanted) {
        if (capacity > SIZE_MAX / 2) throw std::bad_alloc();
        capacity *= 2;
    }
    if (capacity < mappedFrom) {
        void* grown = std::realloc(data_, capacity);
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
    } else if (mapped_) {
        void* grown = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
    } else {
        void* pages = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        if (size_) std::memcpy(pages, data_, size_);
        std::free(data_);
        data_ = static_cast<char*>(pages);
        mapped_ = true;
    }
    // Set last, so that after a throw the members still describe the old block.
    capacity_ = capacity;
}

}  // namespace tavrin::mcp
