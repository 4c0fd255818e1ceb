#pragma once
// A rendered page: RGB without alpha, in Cairo's RGB24 layout (one native-endian 32-bit word
// per pixel holding 0x00RRGGBB, rows `stride` bytes apart).
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrin {

struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row, at least 4 * width
    std::vector<unsigned char> data;

    uint32_t pixel(int x, int y) const {
        uint32_t value;
        std::memcpy(&value,
                    data.data() + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 4, 4);
        return value & 0x00FFFFFF;
    }
    bool operator==(const Bitmap&) const = default;
};

}  // namespace tavrin
