/*
 * Checks that names compare with digit runs as numbers and case ignored but accents significant,
 * with the same result for each locale tried.
 */
#include "core/util/FileNameOrder.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(FileNameOrder, NumericAndCaseInsensitiveInEveryLocale) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const std::vector<Case> cases{
        {"/Notes 2", "/Notes 10", -1}, {"/apple", "/Banana", -1}, {"/Ideas", "/ideas", 0},
        {"Page 9b", "Page 10a", -1},   {"x", "x 1", -1},          {"\xc3\xa9t\xc3\xa9", "ete", 1}};
    for (const char* locale : {"", "en_US", "de_DE", "en_US_POSIX"}) {
        FileNameOrder order = *locale ? FileNameOrder(locale) : FileNameOrder();
        for (const auto& c : cases) {
            int result = order.compare(c.a, c.b);
            // Reduces the result to -1, 0 or 1, since the sign is what counts: a result of 7
            // becomes 1 - 0 = 1.
            EXPECT_EQ((result > 0) - (result < 0), c.expected) << locale << ": " << c.a << " / " << c.b;
        }
    }
}

}  // namespace
}  // namespace tavrin
