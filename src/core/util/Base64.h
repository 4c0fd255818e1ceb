#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <string>
#include <string_view>

namespace tavrin {

std::string base64(std::string_view bytes);

}  // namespace tavrin
