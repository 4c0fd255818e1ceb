// The checks of `tavrin device` that come before any program runs.
#include "support/CliFixture.h"

namespace tavrin::test::cli {
namespace {

// Runs the command with wrong words and unusable addresses. Each run has to stop with status 1 and
// its message, before the settings or the key folder are touched.
TEST_F(CliFixture, DeviceWordsAndHostAreCheckedFirst) {
    const std::string before = readFile(home() / "config.json");
    // The third row has a usable address but lacks the word connect or status, so the usage comes
    // first. An address with a leading dash could be taken for an option by a program such as ssh,
    // and one with a blank is no host name.
    const struct {
        std::vector<std::string> words;
        std::string err;
    } rows[] = {
        {{"device"}, "tavrin: usage: tavrin device connect|status [--host IP]\n"},
        {{"device", "pair"}, "tavrin: usage: tavrin device connect|status [--host IP]\n"},
        {{"device", "--host", "127.0.0.1"}, "tavrin: usage: tavrin device connect|status [--host IP]\n"},
        {{"device", "status", "--host", "-oProxyCommand=touch x"},
         "tavrin: The tablet address “-oProxyCommand=touch x” is not an IP address or host name.\n"},
        {{"device", "connect", "--host", "tablet local"},
         "tavrin: The tablet address “tablet local” is not an IP address or host name.\n"},
    };
    for (const auto& row : rows) {
        const auto outcome = tavrin(row.words);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, row.err);
    }
    // Compared once after the five runs, so a host saved by any one of them would show.
    EXPECT_EQ(readFile(home() / "config.json"), before);
    EXPECT_FALSE(std::filesystem::exists(home() / "ssh"));  // no key was made
}

}  // namespace
}  // namespace tavrin::test::cli
