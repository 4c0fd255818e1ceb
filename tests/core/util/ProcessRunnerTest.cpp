/*
 * Runs real system programs to check what a child receives and what comes back. The result carries
 * the exit status and the last 2000 bytes of standard output and error together; a nonzero exit is
 * reported, while a failed start throws.
 */
#include "core/util/ProcessRunner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
using test::TempDir;

TEST(ProcessRunner, ArgumentsInputEnvironmentAndTail) {
    // "sh" fills $0, so the next argument is $1 and arrives with its $(x) unexpanded.
    auto echoed =
        ProcessRunner::run("/bin/sh", {"-c", "printf '%s|' \"$1\" \"$X\"; cat; echo err >&2; exit 3", "sh", "a b;$(x)"},
                           std::string("in"), {{"X", "given"}});
    EXPECT_EQ(echoed.status, 3);
    EXPECT_EQ(echoed.output, "a b;$(x)|given|inerr\n");

    // The child writes 5001 bytes; the final b shows that the end is kept.
    auto long_output = ProcessRunner::run("/bin/sh", {"-c", "head -c 5000 /dev/zero | tr '\\0' a; printf b"});
    EXPECT_EQ(long_output.output.size(), 2000u);
    EXPECT_EQ(long_output.output.back(), 'b');

    // cat stops at the end of its input, so it would hang if that input stayed open.
    auto no_input = ProcessRunner::run("/bin/cat", {});
    EXPECT_EQ(no_input.status, 0);
    EXPECT_EQ(no_input.output, "");

    EXPECT_THROW(ProcessRunner::run("/nonexistent/program", {}), std::system_error);
}

TEST(ProcessRunner, LargeInputAndOutputDoNotDeadlock) {
    // 1 MiB overfills a pipe, so output must be drained while input is still being sent.
    std::string input(1 << 20, 'x');
    auto result = ProcessRunner::run("/bin/cat", {}, input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(2000, 'x'));
    // A child that ignores its input must not stop the runner.
    auto ignored = ProcessRunner::run("/bin/true", {}, input);
    EXPECT_EQ(ignored.status, 0);
}

TEST(ProcessRunner, WorkingFolder) {
    TempDir dir;
    auto inFolder = ProcessRunner::run("/bin/pwd", {}, std::nullopt, {}, dir.path());
    EXPECT_EQ(inFolder.output, dir.path().string() + "\n");
    EXPECT_THROW(ProcessRunner::run("/bin/pwd", {}, std::nullopt, {}, dir / "missing"), std::system_error);
}

TEST(ProcessRunner, CutCharacterBecomesReplacement) {
    // The cut leaves the lone byte A9, which becomes three bytes, so the text is 2002 bytes long.
    std::string output = "\xC3\xA9" + std::string(1999, 'a');  // 2001 bytes: the é is cut in half
    EXPECT_EQ(ProcessRunner::lastBytesAsText(output), "\xEF\xBF\xBD" + std::string(1999, 'a'));
}

}  // namespace
}  // namespace tavrin
