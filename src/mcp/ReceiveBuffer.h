#pragma once
// The bytes received on one connection: grows only as bytes arrive (to at most twice what it
// holds), and gives all of its memory back to the system when destroyed, also after a large
// request, so that peers which send big heads and leave do not leave the server grown.
#include <cstddef>
#include <string_view>
#include <utility>

namespace tavrin::mcp {

class ReceiveBuffer {
public:
    ReceiveBuffer() = default;
    ~ReceiveBuffer();
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;
    ReceiveBuffer(ReceiveBuffer&& other) noexcept { swap(other); }
    ReceiveBuffer& operator=(ReceiveBuffer&& other) noexcept {
        ReceiveBuffer(std::move(other)).swap(*this);
        return *this;
    }

    // Throws std::bad_alloc when the memory cannot be had.
    void append(std::string_view bytes);
    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;  // large buffers are mapped pages of their own, unmapped at the end

    void reserve(std::size_t wanted);
    void swap(ReceiveBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(mapped_, other.mapped_);
    }
};

}  // namespace tavrin::mcp
