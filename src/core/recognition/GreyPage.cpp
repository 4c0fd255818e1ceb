#include "core/recognition/GreyPage.h"

#include <algorithm>

namespace tavrin {

GreyPage GreyPage::of(const Bitmap& bitmap) {
    GreyPage grey{bitmap.width, bitmap.height,
                  std::vector<unsigned char>(static_cast<size_t>(bitmap.width) * bitmap.height)};
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            uint32_t p = bitmap.pixel(x, y);
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            grey.pixels[static_cast<size_t>(y) * bitmap.width + x] =
                static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
        }
    }
    return grey;
}

GreyPage GreyPage::turned(bool clockwise) const {
    GreyPage out{height, width, std::vector<unsigned char>(pixels.size())};
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const int sx = clockwise ? y : width - 1 - y;
            const int sy = clockwise ? height - 1 - x : x;
            out.pixels[static_cast<size_t>(y) * out.width + x] = pixels[static_cast<size_t>(sy) * width + sx];
        }
    }
    return out;
}

// A square minimum filter, separable: rows first, then columns.
GreyPage GreyPage::thickened(int radius) const {
    if (radius <= 0) return *this;
    GreyPage rows{width, height, std::vector<unsigned char>(pixels.size())};
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = &pixels[static_cast<size_t>(y) * width];
        unsigned char* out = &rows.pixels[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x)
            out[x] = *std::min_element(in + std::max(0, x - radius), in + std::min(width, x + radius + 1));
    }
    GreyPage out{width, height, std::vector<unsigned char>(pixels.size(), 255)};
    for (int y = 0; y < height; ++y) {
        unsigned char* row = &out.pixels[static_cast<size_t>(y) * width];
        for (int dy = std::max(0, y - radius); dy <= std::min(height - 1, y + radius); ++dy) {
            const unsigned char* source = &rows.pixels[static_cast<size_t>(dy) * width];
            for (int x = 0; x < width; ++x) row[x] = std::min(row[x], source[x]);
        }
    }
    return out;
}

namespace {

// The share of blank lines of pixels inside the ink's extent, given the ink count per line.
double blankShare(const std::vector<int>& counts) {
    auto first = std::find_if(counts.begin(), counts.end(), [](int n) { return n > 0; });
    auto last = std::find_if(counts.rbegin(), counts.rend(), [](int n) { return n > 0; }).base();
    if (first >= last) return 0;
    const auto blank = std::count(first, last, 0);
    return static_cast<double>(blank) / static_cast<double>(last - first);
}

}  // namespace

// Writing lines leave blank pixel rows between them across the page, while the blanks between
// words and letters are short; so the direction whose lines of pixels are far more often blank
// is the one the writing runs along.
GreyPage::Lines GreyPage::lines() const {
    std::vector<int> rows(static_cast<size_t>(height)), columns(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (dark(x, y)) {
                ++rows[static_cast<size_t>(y)];
                ++columns[static_cast<size_t>(x)];
            }
    const double blankRows = blankShare(rows), blankColumns = blankShare(columns);
    constexpr double margin = 0.1;
    if (blankRows > blankColumns + margin) return Lines::across;
    if (blankColumns > blankRows + margin) return Lines::upDown;
    return Lines::none;
}

// Twice the dark area over its boundary: a line of width w and length l has area w·l and about
// 2·l boundary pixels.
double GreyPage::strokeWidth() const {
    long long area = 0, boundary = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!dark(x, y)) continue;
            ++area;
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1 || !dark(x - 1, y) ||
                              !dark(x + 1, y) || !dark(x, y - 1) || !dark(x, y + 1);
            boundary += edge;
        }
    }
    return boundary == 0 ? 0.0 : 2.0 * static_cast<double>(area) / static_cast<double>(boundary);
}

}  // namespace tavrin
