#pragma once
// Writes page ink as a version-6 ink file that LinesFile::parse reads back. The pieces are public
// so that tests can build files byte by byte, hostile ones included.
#include "core/ink/ByteReader.h"
#include "core/ink/PageInk.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

class LinesWriter {
public:
    // A whole version-6 file: the header and one line block per stroke (14-byte points).
    // Widths are stored in quarter pixels and clamped to 0...16383.75; x is stored minus 702.
    static std::string page(const PageInk& ink);

    // The 43-byte header "reMarkable .lines file, version=<version>", padded with spaces.
    static std::string header(int64_t version);
    // A block: 8-byte header (body length, 0, minimum version, current version, type), then body.
    static std::string block(uint8_t type, uint8_t currentVersion, std::string_view body, uint8_t minimumVersion = 1);
    // The body of a line block for `stroke`; pointVersion 1 writes 24-byte points, others 14-byte.
    static std::string lineItem(const Stroke& stroke, uint8_t pointVersion = 2, uint64_t itemId = 1);
    // The pen number written for a tool (one that Tool(id:) maps back to it).
    static uint32_t penNumber(Tool tool);
    static constexpr uint8_t lineBlockType = 5;

    static std::string u8(uint8_t value);
    static std::string u16(uint16_t value);
    static std::string u32(uint32_t value);
    static std::string u64(uint64_t value);
    static std::string f32(float value);
    static std::string f64(double value);
    static std::string varuint(uint64_t value);
    static std::string tag(uint64_t index, TagType type);
    static std::string id(uint8_t part, uint64_t value);  // the value of an `id` field
};

}  // namespace tavrin
