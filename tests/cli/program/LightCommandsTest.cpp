// Listing and status never start the recognition engine or read the word lists: watched
// through the files the whole program opens.
#include "support/CliFixture.h"

#include "core/util/ProcessRunner.h"

#include <regex>
#include <sstream>

namespace tavrin::test::cli {
namespace {

class LightCommands : public CliFixture {};

std::vector<std::string> heavyFilesOpened(const std::string& trace) {
    // Engine models, the system word lists and the spell checker's dictionaries; the shared
    // libraries themselves are linked in and do not count.
    const std::regex heavy(R"(\.traineddata|tessdata|/usr/share/dict/|/usr/share/hunspell/|\.dic"|\.aff")");
    std::vector<std::string> opened;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.find("open") != std::string::npos && std::regex_search(line, heavy)) opened.push_back(line);
    return opened;
}

TEST_F(LightCommands, ListAndStatusLoadNoEngineAndNoWordLists) {
    if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (scripts/setup)";
    addNotebook("nb-meeting", "Meeting", {"Meeting notes about the budget", "Second page with the plan"});
    addNotebook("nb-fresh", "Fresh", {"Not recognised yet"}, "", false);
    for (const std::string command : {"list", "status"}) {
        const auto trace = dir() / ("trace-" + command);
        std::vector<std::string> arguments{
            "-f", "-e", "trace=open,openat,openat2", "-o", trace.string(), tavrinProgram().string(), command};
        auto environment = this->environment();
        ProcessRunner::Result result;
        {
            ScopedEnvironment scoped({{"TAVRIN_HOME", environment["TAVRIN_HOME"]}, {"HOME", environment["HOME"]}});
            result = ProcessRunner::run("/usr/bin/strace", arguments);
        }
        if (result.status != 0 || !std::filesystem::exists(trace))
            GTEST_SKIP() << "strace cannot trace here: " << result.output;
        const auto traced = readFile(trace);
        ASSERT_NE(traced.find("config.json"), std::string::npos) << "the trace holds the run's files";
        EXPECT_EQ(heavyFilesOpened(traced), std::vector<std::string>{}) << command;
    }
    // The same watch sees a read of a pending page open the engine's model.
    const auto trace = dir() / "trace-read";
    ScopedEnvironment scoped({{"TAVRIN_HOME", home().string()}, {"HOME", (dir() / "home").string()}});
    ProcessRunner::run("/usr/bin/strace", {"-f", "-e", "trace=open,openat,openat2", "-o", trace.string(),
                                           tavrinProgram().string(), "read", "Fresh"});
    EXPECT_NE(heavyFilesOpened(readFile(trace)), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrin::test::cli
