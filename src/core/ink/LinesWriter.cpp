/*
 * Builds a version 6 page file from strokes as byte strings. The work runs from the inside out,
 * from points to line value to item to block, because each length prefix needs the finished size
 * of what it encloses. Tags, field order and point sizes have to agree with the version 6 parser
 * in LinesFile, which reads them back in the same sequence.
 */
#include "core/ink/LinesWriter.h"

#include "core/ink/LinesFile.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tavrin {

namespace {
// Shifting gives the same bytes on any host. Floating-point callers pass their bit pattern as an
// unsigned integer, since shifts need one.
template <typename T>
std::string littleEndian(T value) {
    std::string bytes(sizeof value, '\0');
    for (size_t i = 0; i < sizeof value; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A width of 2.5 becomes 10. Larger values stop at 65535, the most 16 bits hold, and NaN, infinite
// or negative widths become 0.
uint16_t quarterPixels(float width) {
    if (!std::isfinite(width) || width <= 0) return 0;
    return static_cast<uint16_t>(std::lround(std::min(width * 4.0, 65535.0)));
}
}  // namespace

std::string LinesWriter::u8(uint8_t value) {
    return std::string(1, static_cast<char>(value));
}
std::string LinesWriter::u16(uint16_t value) {
    return littleEndian(value);
}
std::string LinesWriter::u32(uint32_t value) {
    return littleEndian(value);
}
std::string LinesWriter::u64(uint64_t value) {
    return littleEndian(value);
}
std::string LinesWriter::f32(float value) {
    return littleEndian(std::bit_cast<uint32_t>(value));
}
std::string LinesWriter::f64(double value) {
    return littleEndian(std::bit_cast<uint64_t>(value));
}

// Low seven bits go first, with the high bit set while more follow: 300 becomes AC 02. The loop
// body runs at least once, so 0 still yields one byte.
std::string LinesWriter::varuint(uint64_t value) {
    std::string bytes;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        bytes += static_cast<char>(byte);
    } while (value != 0);
    return bytes;
}

// Index 5 with length4 gives 0x5C.
std::string LinesWriter::tag(uint64_t index, TagType type) {
    return varuint((index << 4) | static_cast<uint64_t>(type));
}

std::string LinesWriter::id(uint8_t part, uint64_t value) {
    return u8(part) + varuint(value);
}

std::string LinesWriter::header(int64_t version) {
    std::string text = std::string(LinesFile::headerPrefix) + std::to_string(version);
    // Padded with spaces to the fixed header size; taking the larger size keeps resize from
    // cutting off digits.
    text.resize(std::max(text.size(), LinesFile::headerSize), ' ');
    return text;
}

// The length counts the body alone, not the eight bytes before it, as the parser adds it to the
// position after the type byte.
std::string LinesWriter::block(uint8_t type, uint8_t currentVersion, std::string_view body, uint8_t minimumVersion) {
    return u32(static_cast<uint32_t>(body.size())) + u8(0) + u8(minimumVersion) + u8(currentVersion) + u8(type) +
           std::string(body);
}

uint32_t LinesWriter::penNumber(Tool tool) {
    switch (tool) {
        case Tool::fineliner:
            return 17;
        case Tool::ballpoint:
            return 15;
        case Tool::pencil:
            return 14;
        case Tool::marker:
            return 16;
        case Tool::brush:
            return 12;
        case Tool::calligraphy:
            return 21;
        case Tool::highlighter:
            return 18;
        case Tool::eraser:
            return 6;
        case Tool::eraseArea:
            return 8;
        case Tool::other:
            return 9;
    }
    return 9;
}

std::string LinesWriter::lineItem(const Stroke& stroke, uint8_t pointVersion, uint64_t itemId) {
    std::string points;
    points.reserve(stroke.points.size() * (pointVersion == 1 ? 24 : 14));
    for (const auto& point : stroke.points) {
        points += f32(point.x - PageInk::width / 2) + f32(point.y);
        if (pointVersion == 1) {
            points += f32(0) + f32(0) + f32(point.width) + f32(0);
        } else {
            // Together with x and y this makes 14 bytes, the size the parser divides by for this
            // layout.
            points += u16(0) + u16(quarterPixels(point.width)) + u8(0) + u8(255);
        }
    }
    std::string line = u8(3);
    line += tag(1, TagType::byte4) + u32(penNumber(stroke.tool));
    line += tag(2, TagType::byte4) + u32(stroke.color);
    line += tag(3, TagType::byte8) + f64(1.0);
    line += tag(4, TagType::byte4) + f32(0);
    line += tag(5, TagType::length4) + u32(static_cast<uint32_t>(points.size())) + points;

    std::string item;
    item += tag(1, TagType::id) + id(0, 11);      // parent: the page's layer
    item += tag(2, TagType::id) + id(1, itemId);  // this item
    item += tag(3, TagType::id) + id(0, 0);       // left neighbour
    item += tag(4, TagType::id) + id(0, 0);       // right neighbour
    item += tag(5, TagType::byte4) + u32(0);      // deleted length
    item += tag(6, TagType::length4) + u32(static_cast<uint32_t>(line.size())) + line;
    return item;
}

std::string LinesWriter::page(const PageInk& ink) {
    std::string file = header(6);
    uint64_t itemId = 1;
    // The block's current version and the point version are both 2 and must change together,
    // because the parser chooses the point layout by the block's version. Item ids count up from
    // 1, one for each stroke.
    for (const auto& stroke : ink.strokes) file += block(lineBlockType, 2, lineItem(stroke, 2, itemId++));
    return file;
}

}  // namespace tavrin
