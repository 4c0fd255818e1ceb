// Feeds arbitrary bytes to the ink parser, and what parses to the renderer's canvas.
#include "core/ink/LinesFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)tavrin::LinesFile::version(bytes);
    try {
        const tavrin::PageInk ink = tavrin::LinesFile::parse(bytes);
        volatile float sum = 0;
        for (const auto& stroke : ink.strokes)
            for (const auto& point : stroke.points) sum = sum + point.width;
    } catch (const tavrin::LinesFile::ParseError&) {
    }
    return 0;
}
