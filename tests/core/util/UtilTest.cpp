/*
 * Exercises the shared helpers together: atomic file writing, hashing, dates, JSON, Unicode text,
 * paths and child processes. The tests share no state, so their order does not matter. Those that
 * need files make their own temporary folder, and the process tests run real system programs. Many
 * expectations are exact bytes, so a change in formatting fails here even when the meaning stays
 * the same.
 */
#include "core/util/AtomicFile.h"
#include "core/util/Date.h"
#include "core/util/Json.h"
#include "core/util/Paths.h"
#include "core/util/ProcessRunner.h"
#include "core/util/Sha256.h"
#include "core/util/Unicode.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <cmath>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    auto file = dir / "a.json";
    AtomicFile::write(file, "first");
    // Replaces a file made with the default access, so the 0600 below shows that the access of the
    // latest write applies.
    AtomicFile::write(file, "second", AtomicFile::Access::ownerOnly);
    EXPECT_EQ(AtomicFile::read(file), "second");
    EXPECT_EQ(test::fileMode(file), 0600u);
    // Counting entries finds a leftover temporary whatever its name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailureKeepsEarlierFileAndRemovesTemporary) {
    TempDir dir;
    auto folder = dir / "sub";
    fs::create_directory(folder);
    AtomicFile::write(folder / "x", "old");
    fs::create_directory(folder / "blocker");  // renaming a file over a folder fails
    EXPECT_THROW(AtomicFile::write(folder / "blocker", "new"), fs::filesystem_error);
    EXPECT_EQ(AtomicFile::read(folder / "x"), "old");
    // The two are x and blocker; a third would be the failed write's temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    // write does not make missing parent folders; createFolders is there for that.
    EXPECT_THROW(AtomicFile::write(dir / "missing" / "f", "x"), fs::filesystem_error);
}

TEST(AtomicFile, OwnerOnlyFoldersAre0700WhenMadeAndKeepTheirModeWhenTheyExist) {
    TempDir dir;
    AtomicFile::createFolders(dir / "made" / "inner", AtomicFile::Access::ownerOnly);
    EXPECT_EQ(test::fileMode(dir / "made" / "inner"), 0700u);
    // A folder the program did not make, such as a shared one named by TAVRIN_HOME, is left as it is.
    fs::create_directory(dir / "shared");
    // Set explicitly, because the process umask may narrow the mode that create_directory gives.
    fs::permissions(dir / "shared", fs::perms::all);
    AtomicFile::createFolders(dir / "shared", AtomicFile::Access::ownerOnly);
    EXPECT_EQ(test::fileMode(dir / "shared"), 0777u);
    // The folder stays open to everyone, so the 0600 must come from the file itself.
    AtomicFile::write(dir / "shared" / "secret", "token", AtomicFile::Access::ownerOnly);
    EXPECT_EQ(test::fileMode(dir / "shared" / "secret"), 0600u);
}

TEST(AtomicFile, AWriterRemovesOldTemporaryFilesThatAKilledWriterLeft) {
    TempDir dir;
    // The stale and fresh names end in twelve hex digits after ".tmp-". The unrelated one does
    // not, so it must stay although it is just as old.
    const auto stale = dir / ".config.json.tmp-0123456789ab";
    const auto fresh = dir / ".notes.json.tmp-ba9876543210";
    const auto unrelated = dir / ".config.json.tmp-notours";
    for (const auto& file : {stale, fresh, unrelated}) test::writeFile(file, "half");
    // Two files are set back five minutes, which must be enough to count as abandoned; the fresh
    // one keeps its current time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    fs::last_write_time(stale, old);
    fs::last_write_time(unrelated, old);
    // Writing one file triggers the cleanup of its whole folder; no separate call is needed.
    AtomicFile::write(dir / "config.json", "{}");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));  // it may belong to a writer still at work
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_EQ(test::readFile(dir / "config.json"), "{}");
}

TEST(Sha256, KnownDigestsOfBytesAndFiles) {
    EXPECT_EQ(Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    TempDir dir;
    test::writeFile(dir / "abc", "abc");
    EXPECT_EQ(Sha256::hexOfFile(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A missing file must not pass for an empty one, whose digest is the valid value above.
    EXPECT_THROW(Sha256::hexOfFile(dir / "none"), fs::filesystem_error);
}

TEST(IsoDate, FormatsAndParses) {
    auto date = dateFromUnixSeconds(1709630100.75);
    ASSERT_TRUE(date);
    // The fraction is dropped: 1709630100.75 prints as the second it falls in.
    EXPECT_EQ(IsoDate::format(*date), "2024-03-05T09:15:00Z");
    // 10:15 at +01:00 is the same moment as 09:15Z, so both give 1709630100. The refused texts
    // have a day that does not exist, a space for the T, no zone, or a trailing character.
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"2024-03-05T09:15:00Z", 1709630100},     {"2024-03-05T10:15:00+01:00", 1709630100},
        {"2024-03-05T09:15:00.5Z", 1709630100.5}, {"2024-02-30T09:15:00Z", std::nullopt},
        {"2024-03-05 09:15:00Z", std::nullopt},   {"2024-03-05T09:15:00", std::nullopt},
        {"2024-03-05T09:15:00Zx", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = IsoDate::parse(c.text);
        // ASSERT rather than EXPECT, because going on after a mismatch could dereference an
        // optional without a value.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(unixSeconds(*parsed), *c.seconds) << c.text;
        }
    }
    EXPECT_FALSE(dateFromUnixMilliseconds(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(dateFromUnixMilliseconds(std::nan("")));
    // Passes a finiteness test, so this needs a range check of its own before any conversion to an
    // integer time.
    EXPECT_FALSE(dateFromUnixSeconds(1e300));
}

TEST(Json, PrettySortedWithChosenSlashes) {
    // Given as b, a, bad but written as a, b, bad, since nlohmann::json keeps object keys sorted.
    nlohmann::json value = {{"b", "a/b"}, {"a", {1, 2}}, {"bad", "x\xff"}};
    EXPECT_EQ(Json::compact(value), "{\"a\":[1,2],\"b\":\"a/b\",\"bad\":\"x\xEF\xBF\xBD\"}");
    // Escaping turns a/b into a\/b; both forms read back as the same text.
    EXPECT_EQ(Json::compact(value, Json::Slashes::escaped), "{\"a\":[1,2],\"b\":\"a\\/b\",\"bad\":\"x\xEF\xBF\xBD\"}");
    // Finding this piece pins the line break, the two-space indent and the space after the colon.
    EXPECT_NE(Json::pretty(value).find("\n  \"a\": ["), std::string::npos);
}

TEST(Json, WritesTheExactBytesOfEveryNumberAndTextForm) {
    using nlohmann::json;
    struct Case {
        json value;
        const char* compact;
    };
    for (const auto& [value, text] : std::initializer_list<Case>{
             {json(3), "3"},
             {json(9007199254740993), "9007199254740993"},  // integers stay exact beyond 2^53
             {json(18446744073709551615u), "18446744073709551615"},
             {json(1.0), "1"},
             {json(-0.0), "0"},
             {json(999999999999999.0), "999999999999999"},
             {json(1e15), "1e+15"},
             {json(2.5), "2.5"},
             {json(0.1), "0.1"},
             {json("tab\t\x7f\x1f"), "\"tab\\t\x7f\\u001f\""},
             {json::object({{"\xff", true}}), "{\"\xEF\xBF\xBD\":true}"},
             {json::object({{"b", json::array()}, {"a", json::object()}, {"B", nullptr}}),
              R"({"B":null,"a":{},"b":[]})"},
         })
        EXPECT_EQ(Json::compact(value), text) << text;
    // Empty arrays and objects stay on one line even in the pretty form.
    EXPECT_EQ(Json::pretty(json::object({{"k", {1, json::object()}}, {"e", json::array()}})),
              "{\n  \"e\": [],\n  \"k\": [\n    1,\n    {}\n  ]\n}");
    // JSON has no NaN, so the writer throws instead of putting something else in its place.
    EXPECT_THROW(Json::compact(json::array({std::nan("")})), Json::EncodeError);
}

TEST(Json, ParseRejectsBrokenAndDeepInput) {
    EXPECT_TRUE(Json::parse(R"({"a":"\/"})"));
    EXPECT_EQ((*Json::parse(R"({"a":"\/"})"))["a"], "/");
    EXPECT_FALSE(Json::parse("{"));
    // The parser is stricter than the writer: a bad byte is refused here, while the writer
    // replaces it.
    EXPECT_FALSE(Json::parse("\"\xff\""));
    EXPECT_FALSE(Json::parse(std::string(100000, '[')));
    // nested(2, "1") gives [[1]].
    auto nested = [](size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    // The deepest accepted input; together with the next line it fixes the limit to the exact
    // level.
    EXPECT_TRUE(Json::parse(nested(Json::maxDepth, "1")));
    EXPECT_FALSE(Json::parse(nested(Json::maxDepth + 1, "1")));
    // Were the text's brackets counted, the depth would be maxDepth - 1 + 3, over the limit.
    EXPECT_TRUE(Json::parse(nested(Json::maxDepth - 1, R"("\"[[[")")));  // brackets inside texts do not count
}

TEST(Unicode, GraphemesNormalisationAndCase) {
    // The literal is split because a hex escape takes in all hex digits that follow: "\x81a" would
    // be read as one escape. The same holds for "\x9F" before the e further down.
    EXPECT_EQ(Unicode::graphemeCount("e\xCC\x81"
                                     "a"),
              2u);                                                              // e + combining acute, a
    // Two code points in eight bytes still count as one character for the user.
    EXPECT_EQ(Unicode::graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1u);  // thumbs up + skin tone
    EXPECT_EQ(Unicode::nfc("e\xCC\x81"), "\xC3\xA9");
    // Equal although the bytes differ: neither side has to be normalised by the caller.
    EXPECT_TRUE(Unicode::canonicallyEqual("e\xCC\x81", "\xC3\xA9"));
    EXPECT_FALSE(Unicode::canonicallyEqual("e", "\xC3\xA9"));
    // One letter becomes two, so the result can have more letters than the input: six here become
    // seven.
    EXPECT_EQ(Unicode::uppercased("stra\xC3\x9F"
                                  "e"),
              "STRASSE");                      // full mapping
    EXPECT_EQ(Unicode::lowercased("I"), "i");  // never the Turkish dotless i
    // Folding removes the accent as well as the case.
    EXPECT_EQ(Unicode::folded("\xC3\x84pfel"), "apfel");
    // Only the ends are trimmed; the space between x and y stays.
    EXPECT_EQ(Unicode::trimmed("\xC2\xA0 x y\n\xE2\x80\x83"), "x y");  // NBSP and em space
    // C3 opens a two-byte character whose second byte never comes, so it is replaced.
    EXPECT_EQ(Unicode::sanitized("a\xC3"), "a\xEF\xBF\xBD");
}

TEST(Paths, TildeExpansionWithoutShell) {
    test::ScopedEnvironment env({{"HOME", std::optional<std::string>("/home/someone")}});
    EXPECT_EQ(Paths::expandTilde("~"), fs::path("/home/someone"));
    EXPECT_EQ(Paths::expandTilde("~/Notes/x"), fs::path("/home/someone/Notes/x"));
    // Another user's home is not looked up; the path comes back unchanged.
    EXPECT_EQ(Paths::expandTilde("~other/x"), fs::path("~other/x"));
    EXPECT_EQ(Paths::expandTilde("/a/$HOME"), fs::path("/a/$HOME"));
}

TEST(ProcessRunner, ArgumentsInputEnvironmentAndTail) {
    // The output comes in three parts: printf gives "a b;$(x)|given|", cat copies "in", and echo
    // adds "err" through standard error, which lands in the same text.
    auto echoed =
        ProcessRunner::run("/bin/sh", {"-c", "printf '%s|' \"$1\" \"$X\"; cat; echo err >&2; exit 3", "sh", "a b;$(x)"},
                           std::string("in"), {{"X", "given"}});
    EXPECT_EQ(echoed.status, 3);
    EXPECT_EQ(echoed.output, "a b;$(x)|given|inerr\n");

    auto long_output = ProcessRunner::run("/bin/sh", {"-c", "head -c 5000 /dev/zero | tr '\\0' a; printf b"});
    // Of 5000 a's and one b, the first 3001 bytes are dropped.
    EXPECT_EQ(long_output.output.size(), 2000u);
    EXPECT_EQ(long_output.output.back(), 'b');

    // Without given input the child must see an end of input at once, or cat would never exit.
    auto no_input = ProcessRunner::run("/bin/cat", {});
    EXPECT_EQ(no_input.status, 0);
    EXPECT_EQ(no_input.output, "");

    EXPECT_THROW(ProcessRunner::run("/nonexistent/program", {}), std::system_error);
}

TEST(ProcessRunner, LargeInputAndOutputDoNotDeadlock) {
    std::string input(1 << 20, 'x');
    // cat starts writing before it has read everything. A runner that sent all the input first
    // would leave both sides blocked on full pipes.
    auto result = ProcessRunner::run("/bin/cat", {}, input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(2000, 'x'));
    // A child that ignores its input must not stop the runner.
    auto ignored = ProcessRunner::run("/bin/true", {}, input);
    // The child may exit while input is still being written; the broken pipe must neither end this
    // process nor count as a failure.
    EXPECT_EQ(ignored.status, 0);
}

TEST(ProcessRunner, WorkingFolder) {
    TempDir dir;
    auto inFolder = ProcessRunner::run("/bin/pwd", {}, std::nullopt, {}, dir.path());
    EXPECT_EQ(inFolder.output, dir.path().string() + "\n");
    // A folder that cannot be entered is an error; the child must not run somewhere else instead.
    EXPECT_THROW(ProcessRunner::run("/bin/pwd", {}, std::nullopt, {}, dir / "missing"), std::system_error);
}

TEST(ProcessRunner, CutCharacterBecomesReplacement) {
    // Keeping 2000 of the 2001 bytes drops C3 and leaves A9, which is not valid on its own.
    std::string output = "\xC3\xA9" + std::string(1999, 'a');  // 2001 bytes: the é is cut in half
    EXPECT_EQ(ProcessRunner::lastBytesAsText(output), "\xEF\xBF\xBD" + std::string(1999, 'a'));
}

}  // namespace
}  // namespace tavrin
