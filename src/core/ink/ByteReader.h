#pragma once
// A bounded little-endian reader over a byte buffer. Every read that needs more bytes than remain
// before `end` throws LinesFile::ParseError::truncated(offset) and leaves `offset` unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin {

// The value type of a tagged field, by the tag's low 4 bits.
enum class TagType { id = 0xF, length4 = 0xC, byte8 = 0x8, byte4 = 0x4, byte1 = 0x1 };
std::string_view tagTypeName(TagType type);

struct Tag {
    uint64_t index = 0;
    TagType type = TagType::id;
    bool operator==(const Tag&) const = default;
};

class ByteReader {
public:
    // `end` absent: the end of the buffer. Both are clamped to the buffer.
    explicit ByteReader(std::string_view data, int64_t offset = 0, std::optional<int64_t> end = std::nullopt);
    // The reader only views its bytes: they must outlive it.
    ByteReader(std::string&&, int64_t = 0, std::optional<int64_t> = std::nullopt) = delete;

    std::string_view data;
    int64_t offset;
    int64_t end;

    int64_t remaining() const { return end - offset; }

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    float f32();
    void skip(int64_t count);

    // Base-128 little-endian, at most ten bytes; an eleventh is malformed("varuint overflow").
    uint64_t varuint();
    // The next tag without moving; none when no varuint can be read or its type is unknown.
    std::optional<Tag> peekTag() const;
    // Reads past the tag when it is exactly (index, type), else throws malformed("expected tag ...").
    bool tagged(uint64_t index, TagType type);

private:
    void need(int64_t count) const;
};

}  // namespace tavrin
