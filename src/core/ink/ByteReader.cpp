/*
 * Reads fixed-width numbers, varuints and field tags from a window of a byte buffer. The reads
 * advance one shared offset and pass through a single bounds check before touching the data. A tag
 * is a varuint holding a field index above a 4-bit type, and can be looked at first or consumed
 * with a check.
 */
#include "core/ink/ByteReader.h"

#include "core/ink/LinesFile.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrin {

std::string_view tagTypeName(TagType type) {
    switch (type) {
        case TagType::id:
            return "id";
        case TagType::length4:
            return "length4";
        case TagType::byte8:
            return "byte8";
        case TagType::byte4:
            return "byte4";
        case TagType::byte1:
            return "byte1";
    }
    return "?";
}

// The end is settled first because the start is clamped against it: for 10 bytes, start 12 and
// stop 20 give end 10 and offset 10, an empty reader.
ByteReader::ByteReader(std::string_view bytes, int64_t start, std::optional<int64_t> stop) : data(bytes) {
    const auto size = static_cast<int64_t>(bytes.size());
    end = std::clamp<int64_t>(stop.value_or(size), 0, size);
    offset = std::clamp<int64_t>(start, 0, end);
}

// Comparing with the bytes left avoids adding `count` to the offset, which could overflow.
void ByteReader::need(int64_t count) const {
    if (count > end - offset) throw LinesFile::ParseError::truncated(offset);
}

uint8_t ByteReader::u8() {
    need(1);
    return static_cast<uint8_t>(data[static_cast<size_t>(offset++)]);
}

namespace {
template <typename T>
T littleEndian(const char* bytes) {
    T value;
    // Copied rather than cast, since the offset need not be aligned for T.
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        T swapped = 0;
        for (size_t i = 0; i < sizeof value; ++i) swapped = (swapped << 8) | ((value >> (8 * i)) & 0xFF);
        value = swapped;
    }
    return value;
}
}  // namespace

uint16_t ByteReader::u16() {
    need(2);
    auto value = littleEndian<uint16_t>(data.data() + offset);
    offset += 2;
    return value;
}

uint32_t ByteReader::u32() {
    need(4);
    auto value = littleEndian<uint32_t>(data.data() + offset);
    offset += 4;
    return value;
}

uint64_t ByteReader::u64() {
    need(8);
    auto value = littleEndian<uint64_t>(data.data() + offset);
    offset += 8;
    return value;
}

float ByteReader::f32() {
    return std::bit_cast<float>(u32());
}

void ByteReader::skip(int64_t count) {
    need(count);
    offset += count;
}

uint64_t ByteReader::varuint() {
    const int64_t start = offset;
    uint64_t value = 0;
    try {
        for (int k = 0; k < 10; ++k) {
            const uint8_t byte = u8();
            value |= static_cast<uint64_t>(byte & 0x7F) << (7 * k);  // the tenth byte keeps only bit 63
            if ((byte & 0x80) == 0) return value;
        }
        // Ten bytes have all asked for another. If the buffer ends here this reports truncation;
        // if an eleventh byte exists, the overflow below is reported.
        u8();
    } catch (const LinesFile::ParseError&) {
        // The single-byte reads have already moved the offset, so it is put back to the varuint's
        // first byte.
        offset = start;
        throw;
    }
    offset = start;
    throw LinesFile::ParseError::malformed("varuint overflow");
}

std::optional<Tag> ByteReader::peekTag() const {
    // The copy shares the bytes but has its own offset, so the caller's position stays put.
    ByteReader probe = *this;
    uint64_t value = 0;
    try {
        value = probe.varuint();
    } catch (const LinesFile::ParseError&) {
        return std::nullopt;
    }
    switch (value & 0xF) {
        case 0xF:
        case 0xC:
        case 0x8:
        case 0x4:
        case 0x1:
            return Tag{value >> 4, static_cast<TagType>(value & 0xF)};
        default:
            return std::nullopt;
    }
}

bool ByteReader::tagged(uint64_t index, TagType type) {
    const auto tag = peekTag();
    if (!tag || tag->index != index || tag->type != type) {
        throw LinesFile::ParseError::malformed("expected tag " + std::to_string(index) + "/" +
                                               std::string(tagTypeName(type)) + " at " + std::to_string(offset));
    }
    // Consumes the same bytes that peekTag has just decoded.
    varuint();
    return true;
}

}  // namespace tavrin
