/*
 * Checks `base64` against fixed pairs with two, one and no padding characters, with bytes above
 * 0x7f that produce both '+' and '/', and with one long input.
 */
#include "core/util/Base64.h"

#include <gtest/gtest.h>

namespace tavrin::mcp {
namespace {

TEST(Base64, StandardAlphabetAndPadding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
        {std::string("\xfb\xff", 2), "+/8="},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text) << text;
    // 3000 bytes make 1000 groups of three, so 4000 characters.
    EXPECT_EQ(base64(std::string(3000, '\0')), std::string(4000, 'A'));  // no line breaks
}

}  // namespace
}  // namespace tavrin::mcp
