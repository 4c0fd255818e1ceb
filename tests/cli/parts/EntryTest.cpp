/*
 * Checks the fixed parts of the program's entry: how it finds its own path, which command words it
 * knows, and how the usage text is laid out. The tests are independent and share no state.
 */
#include "cli/Program.h"
#include "cli/SelfPath.h"
#include "cli/Usage.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavrin::cli {
namespace {

// canonical resolves the /proc link to the real file, so a misleading or empty argument zero must
// not change the answer.
TEST(SelfPath, IsTheRunningExecutableWhateverArgumentZeroSays) {
    const auto expected = std::filesystem::canonical("/proc/self/exe").string();
    EXPECT_EQ(selfPath("some/other/name"), expected);
    EXPECT_EQ(selfPath(""), expected);
}

// Comparing whole vectors catches a missing, repeated or moved word; a new command has to be added
// here at its place in the table.
TEST(CommandTable, HoldsEveryCommandWordOnceInDispatchOrder) {
    std::vector<std::string> words;
    for (const auto& entry : commandTable()) words.emplace_back(entry.word);
    EXPECT_EQ(words,
              (std::vector<std::string>{"mcp",     "serve",   "sync",    "export", "watch",    "index",      "status",
                                        "list",    "search",  "read",    "image",  "config",   "device",     "cloud",
                                        "correct", "approve", "discard", "review", "learning", "vocabulary", "ai",
                                        "connect", "help",    "-h",      "--help"}));
}

TEST(Usage, ColumnsAndEnding) {
    const auto& text = usageText();
    // rfind with position 0 can only match at the start, so this is a prefix test that does not
    // search the rest.
    EXPECT_EQ(text.rfind("tavrin — reMarkable handwriting for MCP clients, headless\n\nUSAGE\n", 0), 0u);
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("\n  tavrin mcp                         MCP server on stdin/stdout"), std::string::npos);
    // The line break before each entry ties it to the start of a line, and this one also fixes
    // which entry follows.
    EXPECT_NE(text.find("\n  tavrin read <notebook> [--pages 1,3]\n  tavrin image"), std::string::npos);
    EXPECT_NE(text.find("\n                                     have the configured AI engine read the page again\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Library/Application Support"), std::string::npos);
    EXPECT_EQ(text.find("keychain"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::cli
