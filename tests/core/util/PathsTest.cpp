/*
 * Checks that a leading ~ becomes HOME when it stands alone or before a slash, while ~other and
 * $HOME stay as written.
 */
#include "core/util/Paths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;

TEST(Paths, TildeExpansionWithoutShell) {
    // A fixed HOME keeps the result independent of who runs the test.
    test::ScopedEnvironment env({{"HOME", std::optional<std::string>("/home/someone")}});
    EXPECT_EQ(Paths::expandTilde("~"), fs::path("/home/someone"));
    EXPECT_EQ(Paths::expandTilde("~/Notes/x"), fs::path("/home/someone/Notes/x"));
    EXPECT_EQ(Paths::expandTilde("~other/x"), fs::path("~other/x"));
    EXPECT_EQ(Paths::expandTilde("/a/$HOME"), fs::path("/a/$HOME"));
}

}  // namespace
}  // namespace tavrin
