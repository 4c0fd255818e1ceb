#include "core/render/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace tavrin::PngEncoder {

namespace {

// PNG chunks: length, type, data, CRC of type and data.
void appendChunk(std::string& png, const char* type, const unsigned char* data, size_t length) {
    const unsigned char lengthBytes[4] = {static_cast<unsigned char>(length >> 24),
                                          static_cast<unsigned char>(length >> 16),
                                          static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    png.append(reinterpret_cast<const char*>(lengthBytes), 4);
    png.append(type, 4);
    png.append(reinterpret_cast<const char*>(data), length);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (length > 0) crc = crc32_z(crc, data, length);  // a null buffer would reset the sum
    const unsigned char crcBytes[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                       static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    png.append(reinterpret_cast<const char*>(crcBytes), 4);
}

// The image data of a PNG: 8-bit RGB rows, each with the "up" filter (pages are mostly white, so
// rows repeat), in a zlib stream deflated with run-length matching only: fast, and pages are long
// runs of white. A row equal to the one above filters to a filter byte and zeros; runs of such
// rows are not deflated one by one but copied from a few runs deflated once per image, each
// closed with a full flush (byte-aligned, no references to earlier data), so they can be
// joined to the stream as they are. The zlib wrapper (header and checksum) is written here.
class ImageData {
public:
    explicit ImageData(size_t rowBytes) : rowBytes_(rowBytes) {
        if (deflateInit2(&stream_, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
        out_.assign("\x78\x01", 2);  // deflate, 32 KB window, fastest level; header check fits
    }
    ~ImageData() { deflateEnd(&stream_); }
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    // `checksum`: the Adler-32 sum of the data so far with this row appended.
    bool addRow(const unsigned char* filtered, uLong checksum) {
        checksum_ = checksum;
        rowsPending_ = true;
        return deflateInput(filtered, rowBytes_, Z_NO_FLUSH);
    }
    uLong checksum() const { return checksum_; }

    bool addRepeatedRows(size_t count) {
        if (rowsPending_ && !deflateInput(nullptr, 0, Z_FULL_FLUSH)) return false;
        rowsPending_ = false;
        for (size_t at = std::size(runLengths); at-- > 0;) {
            for (; count >= runLengths[at]; count -= runLengths[at]) {
                const Run& run = repeatedRun(at);
                if (!run.ok) return false;
                out_ += run.deflated;
                checksum_ = adler32_combine(checksum_, run.checksum, static_cast<z_off_t>(runLengths[at] * rowBytes_));
            }
        }
        return true;
    }

    std::optional<std::string> finish() {
        if (!deflateInput(nullptr, 0, Z_FINISH)) return std::nullopt;
        for (int shift = 24; shift >= 0; shift -= 8) out_ += static_cast<char>((checksum_ >> shift) & 0xFF);
        return std::move(out_);
    }

private:
    static constexpr size_t runLengths[] = {1, 4, 32};
    struct Run {
        bool ok = false;
        std::string deflated;
        uLong checksum = 1;
    };

    // Deflates `length` bytes, then flushes as asked; false when zlib fails.
    bool deflateInput(const unsigned char* data, size_t length, int flush) {
        return deflateAll(stream_, data, length, flush, out_);
    }

    static bool deflateAll(z_stream& stream, const unsigned char* data, size_t length, int flush, std::string& out) {
        unsigned char buffer[1 << 14];
        stream.next_in = const_cast<unsigned char*>(data);
        stream.avail_in = static_cast<uInt>(length);
        int status = Z_OK;
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) return false;
            out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        return stream.avail_in == 0;
    }

    // `runLengths[index]` rows that repeat the row above, deflated on their own.
    const Run& repeatedRun(size_t index) {
        Run& run = runs_[index];
        if (run.ok || !run.deflated.empty()) return run;
        std::vector<unsigned char> rows(runLengths[index] * rowBytes_, 0);
        for (size_t row = 0; row < runLengths[index]; ++row) rows[row * rowBytes_] = 2;  // the "up" filter
        run.checksum = adler32_z(1, rows.data(), rows.size());
        z_stream stream{};
        if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return run;
        run.ok = deflateAll(stream, rows.data(), rows.size(), Z_FULL_FLUSH, run.deflated);
        deflateEnd(&stream);
        return run;
    }

    size_t rowBytes_;
    z_stream stream_{};
    std::string out_;
    uLong checksum_ = 1;
    bool rowsPending_ = false;
    Run runs_[std::size(runLengths)];
};

// The Adler-32 sum `sum` continued over `count` zero bytes.
uLong adler32Zeros(uLong sum, size_t count) {
    constexpr uint64_t base = 65521;
    const uint64_t a = sum & 0xFFFF, b = (sum >> 16) & 0xFFFF;
    return static_cast<uLong>(((b + (count % base) * a) % base) << 16 | a);
}

// A row filtered with "up" against the row above (`above` null for the first row), and the
// Adler-32 sum `sum` continued over it. Pixels equal to those above filter to zeros; they are
// found in groups of eight and skipped, most of a page being white below white.
uLong filterRow(const unsigned char* row, const unsigned char* above, int width, unsigned char* filtered, uLong sum) {
    constexpr int group = 8;
    constexpr size_t none = SIZE_MAX;
    filtered[0] = 2;
    size_t summed = 0;        // filtered[0, summed) is in `sum`
    size_t zerosFrom = none;  // where the zeros at the end of the unsummed part begin
    auto sumUpTo = [&](size_t end) {
        const size_t changedEnd = zerosFrom == none ? end : zerosFrom;
        if (changedEnd > summed) sum = adler32_z(sum, filtered + summed, changedEnd - summed);
        if (end > changedEnd) sum = adler32Zeros(sum, end - changedEnd);
        summed = end;
        zerosFrom = none;
    };
    for (int x = 0; x < width; x += group) {
        const size_t n = static_cast<size_t>(std::min(group, width - x));
        const size_t at = 1 + 3 * static_cast<size_t>(x);
        const unsigned char* in = row + 4 * static_cast<size_t>(x);
        const unsigned char* up = above ? above + 4 * static_cast<size_t>(x) : nullptr;
        if (up && std::memcmp(in, up, 4 * n) == 0) {
            std::memset(filtered + at, 0, 3 * n);
            if (zerosFrom == none) zerosFrom = at;
            continue;
        }
        if (zerosFrom != none) sumUpTo(at);
        for (size_t i = 0; i < n; ++i) {
            uint32_t pixel, over = 0;
            std::memcpy(&pixel, in + 4 * i, 4);
            if (up) std::memcpy(&over, up + 4 * i, 4);
            filtered[at + 3 * i] = static_cast<unsigned char>((pixel >> 16) - (over >> 16));
            filtered[at + 3 * i + 1] = static_cast<unsigned char>((pixel >> 8) - (over >> 8));
            filtered[at + 3 * i + 2] = static_cast<unsigned char>(pixel - over);
        }
    }
    sumUpTo(1 + 3 * static_cast<size_t>(width));
    return sum;
}

std::optional<std::string> deflatedRows(const Bitmap& bitmap) {
    const size_t rowBytes = 1 + 3 * static_cast<size_t>(bitmap.width);
    const size_t pixelBytes = 4 * static_cast<size_t>(bitmap.width);
    std::vector<unsigned char> filtered(rowBytes);
    ImageData data(rowBytes);
    const unsigned char* above = nullptr;
    size_t repeated = 0;
    for (int y = 0; y < bitmap.height; ++y) {
        const unsigned char* row = bitmap.data.data() + static_cast<size_t>(y) * static_cast<size_t>(bitmap.stride);
        if (above && std::memcmp(row, above, pixelBytes) == 0) {
            ++repeated;
            above = row;
            continue;
        }
        if (repeated > 0 && !data.addRepeatedRows(repeated)) return std::nullopt;
        repeated = 0;
        const uLong sum = filterRow(row, above, bitmap.width, filtered.data(), data.checksum());
        above = row;
        if (!data.addRow(filtered.data(), sum)) return std::nullopt;
    }
    if (repeated > 0 && !data.addRepeatedRows(repeated)) return std::nullopt;
    return data.finish();
}

}  // namespace

std::optional<std::string> encode(const Bitmap& bitmap) {
    const auto deflated = deflatedRows(bitmap);
    if (!deflated) return std::nullopt;
    std::string png("\x89PNG\r\n\x1A\n", 8);
    const auto w = static_cast<uint32_t>(bitmap.width), h = static_cast<uint32_t>(bitmap.height);
    const unsigned char header[13] = {static_cast<unsigned char>(w >> 24),
                                      static_cast<unsigned char>(w >> 16),
                                      static_cast<unsigned char>(w >> 8),
                                      static_cast<unsigned char>(w),
                                      static_cast<unsigned char>(h >> 24),
                                      static_cast<unsigned char>(h >> 16),
                                      static_cast<unsigned char>(h >> 8),
                                      static_cast<unsigned char>(h),
                                      8,
                                      2,
                                      0,
                                      0,
                                      0};  // 8 bits, RGB, deflate, adaptive filters, no interlace
    appendChunk(png, "IHDR", header, sizeof header);
    appendChunk(png, "IDAT", reinterpret_cast<const unsigned char*>(deflated->data()), deflated->size());
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace tavrin::PngEncoder
