/*
 * Runs CloudSync against a shell script in the place of rmapi, so that pairing, token lookup, tool
 * lookup and mirroring are tested without a network. The fixture points HOME and RMAPI_CONFIG into
 * a temporary folder, and the script appends its arguments, working folder and input to a log
 * there. Tests compare that log with the exact text they expect, so an empty log proves that a
 * refused call started no process. A mirror needs a non-empty token file first, because run()
 * throws PairingError without one.
 */
#include "core/sources/CloudSync.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// A stand-in rmapi. It records its arguments, working folder and input in `log`; "ls"
// reads one line and, when it is the code STANDIN_CODE, writes a token to $RMAPI_CONFIG;
// "mget -d" deletes every file it did not download (as the real tool does) and writes
// two archives. STANDIN_FAIL makes it fail after writing a message.
class CloudSyncTest : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    TempDir dir;
    fs::path home = dir / "home";
    fs::path token = dir / "rmapi.conf";
    fs::path log = dir / "log";
    fs::path rmapi = dir / "bin" / "rmapi";
    // std::nullopt leaves a variable unset, which is not the same as empty (see TokenFileLookup).
    // Because STANDIN_FAIL is cleared here, a value that one test sets with setenv does not reach
    // the next one.
    test::ScopedEnvironment environment{{{"HOME", home.string()},
                                         {"RMAPI_CONFIG", token.string()},
                                         {"XDG_CONFIG_HOME", std::nullopt},
                                         {"STANDIN_CODE", "AB12cd34"},
                                         {"STANDIN_FAIL", std::nullopt}}};

    void SetUp() override {
        fs::create_directories(home);
        // In "mget -i -d -o <folder> /" the folder is the fifth argument, hence $5; with another
        // argument order the script would delete and write in the wrong place. The STANDIN_FAIL
        // check comes last, so a failing run has already written its token or archives, and its
        // message follows the normal output.
        test::writeFile(
            rmapi,
            "#!/bin/sh\n"
            "log='" +
                log.string() +
                "'\n"
                "echo \"args: $*\" >> \"$log\"\n"
                "echo \"cwd: $(pwd)\" >> \"$log\"\n"
                "if [ \"$1\" = ls ]; then\n"
                "  read -r code; echo \"input: $code\" >> \"$log\"\n"
                "  if [ \"$code\" = \"$STANDIN_CODE\" ]; then printf 'devicetoken: abc' > \"$RMAPI_CONFIG\"; fi\n"
                "  echo '[d] Notes'\n"
                "fi\n"
                "if [ \"$1\" = mget ]; then\n"
                "  out=\"$5\"\n"
                "  find \"$out\" -type f -delete\n"
                "  mkdir -p \"$out/Work\"\n"
                "  printf 'zip' > \"$out/Work/Plan.rmdoc\"; printf 'zip' > \"$out/Diary.rmdoc\"\n"
                "fi\n"
                "if [ -n \"$STANDIN_FAIL\" ]; then echo \"$STANDIN_FAIL\"; exit 2; fi\n"
                "exit 0\n");
        ::chmod(rmapi.c_str(), 0755);
    }

    // The script creates the log on its first call, so a missing log reads as "no call yet".
    std::string logText() { return fs::exists(log) ? test::readFile(log) : ""; }
};

TEST_F(CloudSyncTest, MessagesAndEquality) {
    EXPECT_STREQ(CloudSync::Failure("oops").what(), "rmapi failed: oops");
    EXPECT_STREQ(CloudSync::PairingError(CloudSync::PairingError::Kind::codeFormat).what(),
                 "The one-time code has 8 characters.");
    EXPECT_STREQ(CloudSync::PairingError(CloudSync::PairingError::Kind::notPaired).what(),
                 "rmapi is not paired with the reMarkable cloud yet. Pair it in the Tavrin setup with a one-time code "
                 "from my.remarkable.com/device/desktop/connect.");
    EXPECT_EQ(CloudSync::PairingError(CloudSync::PairingError::Kind::notPaired),
              CloudSync::PairingError(CloudSync::PairingError::Kind::notPaired));
}

TEST_F(CloudSyncTest, PairSendsTrimmedCodeAndNeedsToken) {
    CloudSync cloud(rmapi, dir / "mirror");
    // The spaces and the newline are stripped before the length is checked, which leaves exactly 8
    // characters.
    cloud.pair("  AB12cd34 \n");
    // Pairing runs in the caller's working folder, unlike run(), which starts the tool inside the
    // mirror.
    EXPECT_EQ(logText(), "args: ls /\ncwd: " + fs::current_path().string() + "\ninput: AB12cd34\n");
    EXPECT_TRUE(CloudSync::isPaired());
    EXPECT_FALSE(fs::exists(dir / "mirror"));

    // A token from before counts, whatever code was given.
    cloud.pair("ZZZZ9999");

    // Status 0 without a token is no pairing.
    fs::remove(token);
    // ZZZZ9999 differs from STANDIN_CODE, so the script exits with 0 but writes no token.
    try {
        cloud.pair("ZZZZ9999");
        FAIL() << "paired without token";
    } catch (const CloudSync::Failure& failure) {
        EXPECT_EQ(failure.output(), "[d] Notes\n");
    }

    ::setenv("STANDIN_FAIL", "bad code", 1);
    // This code matches, so the script writes the token and then exits with 2: a token on disk
    // does not make up for a failed status. The output holds the normal listing and the message,
    // in that order.
    try {
        cloud.pair("AB12cd34");
        FAIL() << "failed run counted";
    } catch (const CloudSync::Failure& failure) {
        EXPECT_EQ(failure.output(), "[d] Notes\nbad code\n");
    }
}

TEST_F(CloudSyncTest, PairRefusesCodesThatAreNotEightAsciiLettersOrDigits) {
    CloudSync cloud(rmapi, dir / "mirror");
    // The first two codes are one character too short and one too long; "AB12-d34" and "AB12 d34"
    // have the right length but a character that is not allowed. The last three contain bytes
    // outside ASCII. The literal is split after \xA4 because a hex escape takes in every hex digit
    // that follows, and "B12cd34" consists of nothing else.
    for (const char* code : {"AB12cd3", "AB12cd345", "AB12-d34", "", "AB12 d34",
                             "\xC3\xA4"
                             "B12cd34",
                             "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6",
                             "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8"}) {
        try {
            cloud.pair(code);
            // ADD_FAILURE lets the loop go on to the remaining codes, whereas FAIL would leave the
            // test.
            ADD_FAILURE() << "accepted " << code;
        } catch (const CloudSync::PairingError& error) {
            EXPECT_EQ(error.kind(), CloudSync::PairingError::Kind::codeFormat) << code;
        }
    }
    EXPECT_EQ(logText(), "");
}

// The order of lookup is RMAPI_CONFIG if it is set, then ~/.rmapi if that exists, then
// rmapi/rmapi.conf under XDG_CONFIG_HOME or ~/.config. isPaired() also wants the file found to
// have content.
TEST_F(CloudSyncTest, TokenFileLookup) {
    EXPECT_EQ(CloudSync::tokenFile(), token);
    EXPECT_FALSE(CloudSync::isPaired());
    // RMAPI_CONFIG naming a missing file wins over a token in ~/.rmapi.
    test::writeFile(home / ".rmapi", "token");
    EXPECT_FALSE(CloudSync::isPaired());
    {
        // A variable that is set but empty still counts as set: the path is empty, and the token
        // in ~/.rmapi is not used.
        test::ScopedEnvironment set{{{"RMAPI_CONFIG", ""}}};
        EXPECT_EQ(CloudSync::tokenFile(), fs::path(""));
        EXPECT_FALSE(CloudSync::isPaired());
    }
    // Lives to the end of the test, so all lookups below run without RMAPI_CONFIG.
    test::ScopedEnvironment unset{{{"RMAPI_CONFIG", std::nullopt}}};
    EXPECT_EQ(CloudSync::tokenFile(), home / ".rmapi");
    EXPECT_TRUE(CloudSync::isPaired());
    fs::remove(home / ".rmapi");
    EXPECT_EQ(CloudSync::tokenFile(), home / ".config/rmapi/rmapi.conf");
    test::ScopedEnvironment xdg{{{"XDG_CONFIG_HOME", (dir / "xdg").string()}}};
    EXPECT_EQ(CloudSync::tokenFile(), dir / "xdg/rmapi/rmapi.conf");
    test::writeFile(dir / "xdg/rmapi/rmapi.conf", "");
    EXPECT_FALSE(CloudSync::isPaired());  // empty
}

TEST_F(CloudSyncTest, LocateRmapi) {
    // The configured path goes first and is kept as written, with its ~; the four fixed places
    // follow.
    EXPECT_EQ(CloudSync::rmapiCandidates("~/bin/rmapi"),
              (std::vector<fs::path>{"~/bin/rmapi", home / ".local/bin/rmapi", "/usr/local/bin/rmapi", "/usr/bin/rmapi",
                                     home / "go/bin/rmapi"}));
    EXPECT_EQ(CloudSync::rmapiCandidates(std::nullopt).size(), 4u);

    fs::path notExecutable = dir / "plain";
    test::writeFile(notExecutable, "#!/bin/sh\n");
    fs::path goTool = home / "go/bin/rmapi";
    test::writeFile(goTool, "#!/bin/sh\n");
    ::chmod(goTool.c_str(), 0755);
    // The first executable file wins. The plain file lacks the execute bit and a folder does not
    // count even though its own bit is set, so rmapi is found before goTool.
    EXPECT_EQ(CloudSync::locateRmapi(std::vector<fs::path>{notExecutable, dir.path(), rmapi, goTool}), rmapi);
    EXPECT_EQ(CloudSync::locateRmapi(std::vector<fs::path>{"~/go/bin/rmapi", goTool}), goTool);
    EXPECT_EQ(CloudSync::locateRmapi(std::vector<fs::path>{notExecutable, dir / "missing"}), std::nullopt);
    // The configured tool wins although goTool, one of the fixed places, is executable too.
    EXPECT_EQ(CloudSync::locateRmapi(std::optional<std::string>(rmapi.string())), rmapi);
}

TEST_F(CloudSyncTest, MirrorMarksNewFolderAndKeepsItMarked) {
    test::writeFile(token, "devicetoken: abc");
    fs::path mirror = dir / "lib" / "mirror";
    CloudSync cloud(rmapi, mirror);
    // The folder and its parent "lib" do not exist yet; run() creates both.
    cloud.run();
    EXPECT_EQ(logText(), "args: mget -i -d -o " + mirror.string() + " /\ncwd: " + mirror.string() + "\n");
    EXPECT_TRUE(fs::exists(mirror / "Work/Plan.rmdoc"));
    EXPECT_TRUE(fs::exists(mirror / CloudSync::markerName));  // written again after the tool deleted it
    // The folder is no longer empty, so this run is accepted only because of the marker.
    cloud.run();
    EXPECT_TRUE(fs::exists(mirror / "Diary.rmdoc"));

    // A failed mirror keeps the folder marked and carries the output.
    ::setenv("STANDIN_FAIL", "network down", 1);
    try {
        cloud.run();
        FAIL() << "no failure";
    } catch (const CloudSync::Failure& failure) {
        EXPECT_EQ(failure.output(), "network down\n");
    }
    // The script deletes the marker before it fails, so run() has to write it again on failure
    // too. Without it the next run would find a filled, unmarked folder and throw FolderRefused.
    EXPECT_TRUE(fs::exists(mirror / CloudSync::markerName));
}

TEST_F(CloudSyncTest, MirrorIntoRelativeFolderLandsThere) {
    test::writeFile(token, "devicetoken: abc");
    fs::path before = fs::current_path();
    fs::current_path(dir.path());
    try {
        // Both paths are relative to the caller's folder, yet the tool runs inside the mirror.
        // They must be made absolute first, or the script would write to
        // library/mirror/library/mirror.
        CloudSync(fs::path("bin/rmapi"), "library/mirror").run();
    } catch (...) {
        // The working folder belongs to the whole process, so it is put back before the exception
        // leaves the test.
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(dir / "library/mirror/Diary.rmdoc"));
    EXPECT_FALSE(fs::exists(dir / "library/mirror/library"));
}

TEST_F(CloudSyncTest, MirrorRefusesFoldersItDoesNotOwn) {
    test::writeFile(token, "devicetoken: abc");
    fs::path documents = home / "Documents";
    test::writeFile(documents / "thesis.tex", "years of work");
    fs::create_directories(dir / "empty");
    fs::create_symlink(home, dir / "link-to-home");

    // Covers a filled folder without marker, the home folder, a parent of home, the root, and home
    // reached through a link or spelled with a trailing dot.
    for (const fs::path& folder : {documents, home, dir.path(), fs::path("/"), dir / "link-to-home", home / "."}) {
        try {
            CloudSync(rmapi, folder).run();
            ADD_FAILURE() << "mirrored into " << folder;
        } catch (const CloudSync::FolderRefused& refused) {
            // The error names the folder as the caller gave it, not the resolved path, so the link
            // is reported as the link.
            EXPECT_EQ(refused.folder(), folder);
            EXPECT_NE(std::string(refused.what()).find(folder.string()), std::string::npos);
        }
    }
    EXPECT_EQ(logText(), "");
    EXPECT_EQ(test::readFile(documents / "thesis.tex"), "years of work");

    // A marked home is still refused; an empty folder is taken and marked.
    test::writeFile(home / CloudSync::markerName, "");
    EXPECT_THROW(CloudSync(rmapi, home).run(), CloudSync::FolderRefused);
    CloudSync(rmapi, dir / "empty").run();
    EXPECT_TRUE(fs::exists(dir / "empty" / CloudSync::markerName));
}

TEST_F(CloudSyncTest, MirrorWithoutTokenStartsNothing) {
    // An empty token file counts as not paired, and that is found out before the mirror folder is
    // created.
    test::writeFile(token, "");
    fs::path mirror = dir / "mirror";
    try {
        CloudSync(rmapi, mirror).run();
        FAIL() << "no failure";
    } catch (const CloudSync::PairingError& error) {
        EXPECT_EQ(error.kind(), CloudSync::PairingError::Kind::notPaired);
    }
    EXPECT_FALSE(fs::exists(mirror));
    EXPECT_EQ(logText(), "");
}

TEST_F(CloudSyncTest, MirrorWithMissingToolFailsToStart) {
    // The token gets run() past the pairing check, so that the missing program is what fails.
    test::writeFile(token, "devicetoken: abc");
    EXPECT_THROW(CloudSync(dir / "missing-rmapi", dir / "mirror").run(), std::system_error);
}

}  // namespace
}  // namespace tavrin
