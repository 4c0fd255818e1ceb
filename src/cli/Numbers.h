#pragma once
// Numbers as they are typed on the command line: ASCII only, no locale, no exceptions.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::cli::Numbers {

// A whole signed decimal integer: an optional "+" or "-", then ASCII digits only. Absent for
// anything else: blanks, other digits, a fraction, or a value beyond 64 bits.
std::optional<int64_t> integer(std::string_view text);

// A port: an optional "+", then ASCII digits, 0 to 65535.
std::optional<uint16_t> port(std::string_view text);

// A finite decimal floating-point number with an optional sign and exponent (or a "0x" hex
// float). Absent for anything else, including "nan", "inf" and values beyond double range.
std::optional<double> finite(std::string_view text);

// A page list such as "2, 1,x,,2": split at ",", empty pieces dropped, each piece trimmed of
// blanks and tabs, pieces that are not integers dropped; order and repeats kept.
std::vector<int64_t> pageList(std::string_view text);

}  // namespace tavrin::cli::Numbers
