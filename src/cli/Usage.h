#pragma once
// The usage text, without a line end after its last line.
#include <string>

namespace tavrin::cli {

const std::string& usageText();

}  // namespace tavrin::cli
