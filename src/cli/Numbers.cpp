/*
 * Reads numbers from command-line text without exceptions and independently of the locale. A
 * single number must fill its whole text, or the result is absent. The signed readers take off one
 * sign and leave the digits to a stricter step, while the page list is lenient and skips the
 * pieces it cannot read.
 */
#include "cli/Numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace tavrin::cli::Numbers {
namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!isAsciiDigit(c)) return false;
    return true;
}

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// from_chars reads the digits of a plain or hexadecimal number without its sign.
std::optional<double> unsignedFloat(std::string_view text) {
    auto format = std::chars_format::general;
    // from_chars takes hexadecimal digits without their "0x". A bare "0x" is too short for this
    // branch; it is read as 0 with an "x" left over and refused below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        format = std::chars_format::hex;
    }
    // Only digits, a point and an exponent may follow; this keeps out "nan" and "inf".
    if (text.empty() ||
        !(isAsciiDigit(text.front()) || text.front() == '.' ||
          (format == std::chars_format::hex && std::isxdigit(static_cast<unsigned char>(text.front())))))
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    // Refuses text after the number, as in "1.5x", and values out of range, as in "1e999".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int64_t> integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!allDigits(text)) return std::nullopt;
    // Accumulate towards the negative side, whose range is one larger.
    int64_t value = 0;
    for (char c : text) {
        const int digit = c - '0';
        // Tests before multiplying, so the value cannot overflow. At -922337203685477580 a further
        // 8 still fits and gives the smallest int64_t, while a 9 is refused.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The smallest value has no positive counterpart, so 9223372036854775808 without a minus is
    // refused here instead of overflowing in the negation.
    if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
    return -value;
}

std::optional<uint16_t> port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // integer accepts a sign of its own, so this check is what refuses "-1" and "+-1". The value
    // is then never negative, and only the upper limit is left to test.
    if (!allDigits(text)) return std::nullopt;
    auto value = integer(text);
    if (!value || *value > std::numeric_limits<uint16_t>::max()) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

std::optional<double> finite(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign is refused here, since the number must start with a digit or a point: "+-2"
    // gives absent.
    auto value = unsignedFloat(text);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

// Keeps order, duplicates and negative numbers: "3, 1,x,3" gives 3, 1, 3. Empty text gives an
// empty list.
std::vector<int64_t> pageList(std::string_view text) {
    std::vector<int64_t> pages;
    while (true) {
        const size_t comma = text.find(',');
        // For the last piece `comma` is npos, and substr then takes all the text that is left.
        const std::string_view piece = trimmedBlanks(text.substr(0, comma));
        if (auto number = integer(piece)) pages.push_back(*number);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return pages;
}

}  // namespace tavrin::cli::Numbers
