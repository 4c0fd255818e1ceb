/*
 * Turns the bytes of a page ink file into strokes. The version in the header picks the parser:
 * versions 3 and 5 are read straight through as counted layers, lines and points, version 6 as a
 * chain of length-prefixed blocks of which only type 5 yields strokes. Both move through the bytes
 * with a ByteReader, and a ParseError thrown midway discards the strokes gathered so far.
 */
#include "core/ink/LinesFile.h"

#include "core/ink/ByteReader.h"

namespace tavrin {

namespace {
std::string describe(LinesFile::ParseError::Kind kind, int64_t value, const std::string& text) {
    using Kind = LinesFile::ParseError::Kind;
    switch (kind) {
        case Kind::unsupportedVersion:
            return "unsupportedVersion(" + std::to_string(value) + ")";
        case Kind::truncated:
            return "truncated(at: " + std::to_string(value) + ")";
        case Kind::malformed: {
            std::string quoted = "malformed(\"";
            for (char c : text) {
                // Quotes and backslashes are escaped so the text's end stays recognisable: a"b is
                // shown as malformed("a\"b").
                if (c == '"' || c == '\\') quoted += '\\';
                quoted += c;
            }
            return quoted + "\")";
        }
        case Kind::notALinesFile:
            return "notALinesFile";
    }
    return "notALinesFile";
}
}  // namespace

// The description is built from the members, not the parameters, because `text` has been moved
// from by then. This relies on description_ being declared last, as members are initialised in
// declaration order.
LinesFile::ParseError::ParseError(Kind kind, int64_t value, std::string text)
    : kind_(kind), value_(value), text_(std::move(text)), description_(describe(kind_, value_, text_)) {}

LinesFile::ParseError LinesFile::ParseError::unsupportedVersion(int64_t version) {
    return ParseError(Kind::unsupportedVersion, version, {});
}
LinesFile::ParseError LinesFile::ParseError::truncated(int64_t at) {
    return ParseError(Kind::truncated, at, {});
}
LinesFile::ParseError LinesFile::ParseError::malformed(std::string text) {
    return ParseError(Kind::malformed, 0, std::move(text));
}
LinesFile::ParseError LinesFile::ParseError::notALinesFile() {
    return ParseError(Kind::notALinesFile, 0, {});
}

std::optional<int64_t> LinesFile::version(std::string_view bytes) {
    if (bytes.size() < headerSize) return std::nullopt;
    const auto header = bytes.substr(0, headerSize);
    for (char c : header) {
        if (static_cast<unsigned char>(c) > 127) return std::nullopt;
    }
    if (!header.starts_with(headerPrefix)) return std::nullopt;
    int64_t version = 0;
    size_t digits = 0;
    // The prefix takes 32 of the 43 bytes, which leaves 11. Reading stops at the first non-digit,
    // so "version=6" followed by spaces gives 6.
    for (size_t i = headerPrefix.size(); i < headerSize && header[i] >= '0' && header[i] <= '9'; ++i, ++digits) {
        version = version * 10 + (header[i] - '0');  // at most 11 digits: fits in 64 bits
    }
    if (digits == 0) return std::nullopt;
    return version;
}

namespace {

// Version 6 measures x from the middle of the page; adding this moves the origin to the left edge,
// as LinesWriter does in reverse.
constexpr float halfPageWidth = PageInk::width / 2;

// Versions 3 and 5: layers of lines of 24-byte points.
PageInk parseV3V5(ByteReader& reader, int64_t version) {
    constexpr int64_t pointSize = 24;
    PageInk ink;
    const uint32_t layers = reader.u32();
    for (uint32_t layer = 0; layer < layers; ++layer) {
        const uint32_t lines = reader.u32();
        for (uint32_t line = 0; line < lines; ++line) {
            Stroke stroke;
            stroke.tool = toolFromId(reader.u32());
            stroke.color = reader.u32();
            reader.skip(version == 5 ? 12 : 8);
            const uint32_t count = reader.u32();
            // Checked before reserve, so a false count cannot ask for a huge allocation. With 50
            // bytes left, 50 / 24 allows 2 points and a count of 3 is refused.
            if (reader.remaining() / pointSize < count) throw LinesFile::ParseError::truncated(reader.offset);
            stroke.points.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                StrokePoint point;
                point.x = reader.f32();
                point.y = reader.f32();
                reader.skip(8);
                point.width = reader.f32();
                reader.skip(4);
                stroke.points.push_back(point);
            }
            ink.strokes.push_back(std::move(stroke));
        }
    }
    return ink;
}

// Reads one type 5 block, with `reader` limited to its body. No stroke is returned when the item
// carries no value; a value of the wrong shape throws.
std::optional<Stroke> parseLineItem(ByteReader& reader, uint8_t pointVersion) {
    // Each of the four ids is a tag, one byte and a varuint; they are read only to get past them.
    for (uint64_t index = 1; index <= 4; ++index) {
        reader.tagged(index, TagType::id);
        reader.u8();
        reader.varuint();
    }
    reader.tagged(5, TagType::byte4);
    reader.skip(4);
    if (reader.remaining() <= 0) return std::nullopt;
    if (reader.peekTag() != Tag{6, TagType::length4}) return std::nullopt;
    reader.tagged(6, TagType::length4);
    reader.u32();
    if (reader.u8() != 3) throw LinesFile::ParseError::malformed("line block without line item");
    Stroke stroke;
    // Inside the value the tag indexes start again at 1.
    reader.tagged(1, TagType::byte4);
    stroke.tool = toolFromId(reader.u32());
    reader.tagged(2, TagType::byte4);
    stroke.color = reader.u32();
    reader.tagged(3, TagType::byte8);
    reader.skip(8);
    reader.tagged(4, TagType::byte4);
    reader.skip(4);
    reader.tagged(5, TagType::length4);
    const uint32_t length = reader.u32();
    const int64_t pointSize = pointVersion == 1 ? 24 : 14;
    // The length must be a whole number of points and fit in the block: at 14 bytes a point, 28
    // bytes make 2 points and 30 are refused.
    if (length % pointSize != 0 || length > reader.remaining()) {
        throw LinesFile::ParseError::malformed("point data of " + std::to_string(length) + " bytes");
    }
    const int64_t count = length / pointSize;
    stroke.points.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        StrokePoint point;
        point.x = reader.f32() + halfPageWidth;
        point.y = reader.f32();
        if (pointVersion == 1) {
            reader.skip(8);
            point.width = reader.f32();
            reader.skip(4);
        } else {
            reader.skip(2);
            // This layout stores the width in quarters, so 10 means 2.5.
            point.width = static_cast<float>(reader.u16()) / 4;
            reader.skip(2);
        }
        stroke.points.push_back(point);
    }
    return stroke;
}

PageInk parseV6(ByteReader& reader) {
    PageInk ink;
    const auto fileSize = static_cast<int64_t>(reader.data.size());
    while (reader.remaining() > 0) {
        const uint32_t length = reader.u32();
        reader.skip(1);
        reader.u8();  // minimum version
        const uint8_t currentVersion = reader.u8();
        const uint8_t type = reader.u8();
        const int64_t bodyStart = reader.offset;
        // The sum is made in 64 bits, so even the largest 32-bit length cannot wrap around.
        const int64_t blockEnd = bodyStart + length;
        if (blockEnd > fileSize) throw LinesFile::ParseError::truncated(bodyStart);
        if (type == 5) {
            // The body reader ends at the block's end, so a damaged item cannot read into the next
            // block. It views the whole buffer, which keeps error offsets relative to the file.
            ByteReader body(reader.data, bodyStart, blockEnd);
            if (auto stroke = parseLineItem(body, currentVersion)) ink.strokes.push_back(std::move(*stroke));
        }
        // Goes to the next block however much was consumed, which passes over other block types
        // and any fields left unread.
        reader.offset = blockEnd;
    }
    return ink;
}

}  // namespace

PageInk LinesFile::parse(std::string_view bytes) {
    const auto found = version(bytes);
    if (!found) throw ParseError::notALinesFile();
    ByteReader reader(bytes, static_cast<int64_t>(headerSize));
    switch (*found) {
        case 3:
        case 5:
            return parseV3V5(reader, *found);
        case 6:
            return parseV6(reader);
        default:
            throw ParseError::unsupportedVersion(*found);
    }
}

}  // namespace tavrin
