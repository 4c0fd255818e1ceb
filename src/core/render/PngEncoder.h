#pragma once
// PNG bytes of a bitmap, written by our own encoder over zlib (8-bit RGB, "up" filters).
#include "core/render/Bitmap.h"

#include <optional>
#include <string>

namespace tavrin::PngEncoder {

// The PNG of a bitmap whose sides are positive and whose data holds `stride` x `height`
// bytes; none when zlib fails. Throws std::bad_alloc when memory runs out.
std::optional<std::string> encode(const Bitmap& bitmap);

}  // namespace tavrin::PngEncoder
