// The PNG encoder over bitmaps whose rows repeat in runs of every length, checked by an
// independent decoder: zlib's own inflate (which checks the stream's Adler-32 sum) and the
// PNG filters undone by hand.
#include "core/ink/StrokeText.h"
#include "core/render/PageRenderer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace tavrin {
namespace {

uint32_t be32(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// The pixels (0x00RRGGBB, rows packed) of an 8-bit RGB PNG; empty when it does not decode.
std::vector<uint32_t> decode(const std::string& png, int& width, int& height) {
    // The compressed stream may be split over several IDAT chunks, so their data is joined before
    // inflating.
    std::string idat;
    // Chunks start after the 8-byte signature. Length, type and checksum take 12 bytes even when a
    // chunk has no data.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = be32(png, at);
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, length);
        // The checksum covers the type and the data but not the length field.
        const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4),
                                reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        if (crc != be32(png, at + 8 + length)) return {};
        if (type == "IHDR") {
            width = static_cast<int>(be32(data, 0));
            height = static_cast<int>(be32(data, 4));
        }
        if (type == "IDAT") idat += data;
        at += 12 + length;
    }
    // A row is one filter byte followed by three bytes per pixel.
    const size_t rowBytes = 1 + 3 * static_cast<size_t>(width);
    // The spare byte exposes a stream that is too long: one extra byte makes rawLength differ from
    // the expected size, and more than that makes uncompress fail.
    std::vector<unsigned char> raw(rowBytes * static_cast<size_t>(height) + 1);
    uLongf rawLength = raw.size();
    if (uncompress(raw.data(), &rawLength, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        rawLength != raw.size() - 1)
        return {};
    // PNG treats the row above the first as zeros.
    std::vector<unsigned char> previous(rowBytes, 0);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = raw.data() + static_cast<size_t>(y) * rowBytes;
        for (size_t i = 1; i < rowBytes; ++i) {
            // Filters work on the same colour channel of the neighbouring pixel, three bytes back.
            // That byte has already been restored because the row is undone in place; the first
            // pixel, at bytes 1 to 3, has no left neighbour and uses 0.
            const unsigned left = i > 3 ? row[i - 3] : 0, up = previous[i];
            switch (row[0]) {
                case 0:
                    break;
                case 1:
                    // Sums wrap at 256, as the format demands: 250 + 10 gives 4.
                    row[i] = static_cast<unsigned char>(row[i] + left);
                    break;
                case 2:
                    row[i] = static_cast<unsigned char>(row[i] + up);
                    break;
                default:
                    return {};  // the encoder uses no other filter
            }
        }
        for (int x = 0; x < width; ++x)
            pixels.push_back(uint32_t(row[1 + 3 * x]) << 16 | uint32_t(row[2 + 3 * x]) << 8 | row[3 + 3 * x]);
        std::memcpy(previous.data(), row, rowBytes);
    }
    return pixels;
}

Bitmap whiteBitmap(int width, int height) {
    // Eight bytes of padding end each row, so an encoder that steps by 4 * width instead of the
    // stride would produce shifted pixels.
    Bitmap bitmap{width, height, 4 * width + 8, {}};
    bitmap.data.assign(static_cast<size_t>(bitmap.stride) * static_cast<size_t>(height), 0xFF);
    return bitmap;
}

// Writes all four bytes, the unused top one included. x and y must lie inside the bitmap, as
// nothing checks them here.
void setPixel(Bitmap& bitmap, int x, int y, uint32_t value) {
    std::memcpy(bitmap.data.data() + static_cast<size_t>(y) * bitmap.stride + 4 * static_cast<size_t>(x), &value, 4);
}

void expectRoundTrip(const Bitmap& bitmap, const std::string& label) {
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = decode(PageRenderer::encodePNG(bitmap), width, height);
    ASSERT_EQ(width, bitmap.width) << label;
    ASSERT_EQ(height, bitmap.height) << label;
    // A failed decode returns no pixels, so it stops here before the loop below indexes them.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * static_cast<size_t>(height)) << label;
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) differing += pixels[static_cast<size_t>(y) * width + x] != bitmap.pixel(x, y);
    EXPECT_EQ(differing, 0) << label;
}

TEST(PngEncoding, RowsThatRepeatInRunsOfAnyLengthDecodeToTheSamePixels) {
    // Ink rows at these heights of a 300-row image; every other row repeats the one above, in
    // runs of 1 to 260 rows (across the encoder's run sizes), at the start, middle and end.
    const std::vector<std::vector<int>> inkRows = {
        {}, {0}, {299}, {0, 299}, {1}, {5, 6, 7, 40}, {2, 7, 40, 73, 105, 106}, {37, 38, 39, 298},
    };
    for (int width : {1, 7, 8, 9, 61}) {
        for (const auto& rows : inkRows) {
            // Colours depend on both x and y, so an ink row repeated or put at the wrong height
            // shows as a difference. At x = 3, y = 5 the value is 0x00102030 + 26.
            Bitmap bitmap = whiteBitmap(width, 300);
            for (int y : rows) {
                for (int x = 0; x < width; x += 3)
                    setPixel(bitmap, x, y, 0x00102030u + static_cast<uint32_t>(x * 7 + y));
                setPixel(bitmap, width - 1, y, 0x00000000);  // ink in the last, partial group of pixels
            }
            std::string label = "width " + std::to_string(width) + ", ink rows";
            for (int y : rows) label += " " + std::to_string(y);
            expectRoundTrip(bitmap, label);
        }
    }
}

TEST(PngEncoding, TheUnusedByteOfAPixelIsIgnored) {
    Bitmap bitmap = whiteBitmap(20, 40);
    // Odd and even rows differ in memory but not in colour, so the encoder must reach the same
    // pixels whether or not it takes them for repeats.
    for (int y = 10; y < 30; ++y) setPixel(bitmap, 4, y, y % 2 ? 0x00FFFFFFu : 0xFFFFFFFFu);  // white either way
    // Expected back as 0x345678, in the last pixel of the last row.
    setPixel(bitmap, 19, 39, 0x12345678u);
    expectRoundTrip(bitmap, "unused byte");
}

TEST(PngEncoding, AWrittenPageDecodesToItsBitmap) {
    const PageInk ink{StrokeText::strokes("Meeting with Anna\nBudget 2027: hiring\nDienstag 14 Uhr", 120, 220,
                                          {.fontSize = 64, .lineHeight = 1.6, .tool = Tool::ballpoint})};
    // At 0.37 strokes fall between whole pixels, which brings partly covered edge pixels into the
    // rows.
    for (double scale : {1.0, 0.37}) {
        for (bool monochrome : {true, false}) {
            const Bitmap bitmap = PageRenderer::render(ink, scale, monochrome);
            expectRoundTrip(bitmap, "scale " + std::to_string(scale));
        }
    }
}

}  // namespace
}  // namespace tavrin
