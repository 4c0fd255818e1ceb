/*
 * Checks how the program registers itself with its clients: finding the config file, merging an
 * entry into its JSON, installing it with a backup, and building the shell command and the
 * instruction text. registering works on text alone, and installInClaudeDesktop applies the same
 * merge to the file the environment points to, so the install tests aim that environment at a
 * temporary folder. Results are compared as parsed values where layout does not matter, and as
 * exact text where it does.
 */
#include "mcp/Connect.h"

#include "core/config/Configuration.h"
#include "core/util/ProcessRunner.h"
#include "mcp/JSONValue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::mcp {
namespace {
namespace fs = std::filesystem;
using test::readFile;
using test::ScopedEnvironment;
using test::TempDir;
using test::writeFile;

const std::string tavrin = "/opt/Tavrin Tools/bin/tavrin";

TEST(Connect, ClaudeDesktopFileFollowsXdgConfigHome) {
    TempDir dir;
    {
        ScopedEnvironment env({{"XDG_CONFIG_HOME", (dir / "cfg").string()}, {"HOME", (dir / "home").string()}});
        EXPECT_EQ(Connect::claudeDesktopConfig(), dir / "cfg" / "Claude" / "claude_desktop_config.json");
    }
    // A missing or relative value must fall back to .config under HOME; the XDG rules tell
    // programs to ignore relative paths.
    for (std::optional<std::string> xdg :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("relative/cfg")}) {
        ScopedEnvironment env({{"XDG_CONFIG_HOME", xdg}, {"HOME", (dir / "home").string()}});
        EXPECT_EQ(Connect::claudeDesktopConfig(), dir / "home" / ".config" / "Claude" / "claude_desktop_config.json");
    }
}

TEST(Connect, RegisteringMergesTheEntry) {
    const std::string entry = R"({"command":"/opt/Tavrin Tools/bin/tavrin","args":["mcp"]})";
    struct Case {
        std::optional<std::string> before;
        std::string after;
    };
    // Other members and servers are kept, while an old tavrin entry is replaced whole, so its
    // "cwd" is gone afterwards. An mcpServers that is not an object is replaced too. Numbers keep
    // their value, not their spelling: 1.50 becomes 1.5, and the 20-digit integer must not be
    // rounded.
    for (
        const auto& [before, after] : std::vector<Case>{
            {std::nullopt, R"({"mcpServers":{"tavrin":)" + entry + "}}"},
            {"", R"({"mcpServers":{"tavrin":)" + entry + "}}"},
            {"{}", R"({"mcpServers":{"tavrin":)" + entry + "}}"},
            {R"({"theme":"dark","mcpServers":{"other":{"command":"x","env":{"KEY":"v"}},"tavrin":{"command":"old","cwd":"/"}}})",
             R"({"theme":"dark","mcpServers":{"other":{"command":"x","env":{"KEY":"v"}},"tavrin":)" + entry + "}}"},
            {R"({"mcpServers":"broken"})", R"({"mcpServers":{"tavrin":)" + entry + "}}"},
            {R"({"mcpServers":[1,2]})", R"({"mcpServers":{"tavrin":)" + entry + "}}"},
            {R"({"n":1.50,"big":12345678901234567890})",
             R"({"n":1.5,"big":12345678901234567890,"mcpServers":{"tavrin":)" + entry + "}}"},
        }) {
        EXPECT_EQ(JSONValue::parse(Connect::registering(tavrin, before)), JSONValue::parse(after))
            << before.value_or("(none)");
    }
    // Pins the layout: two-space indent, "args" before "command" because keys are sorted, and no
    // newline at the end.
    EXPECT_EQ(Connect::registering("/usr/bin/tavrin", std::nullopt),
              "{\n  \"mcpServers\": {\n    \"tavrin\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
              "      \"command\": \"/usr/bin/tavrin\"\n    }\n  }\n}");
    // Valid JSON that is not an object is refused like broken text: it has no place for the entry,
    // and replacing it would lose what the user had.
    for (const char* bad : {"{", "[1]", "[]", "42", "\"text\"", "null", "{\"a\":1} x"})
        EXPECT_THROW(Connect::registering(tavrin, bad), Connect::Failure) << bad;
}

// Gives each install test its own config and home folders. The order of the members matters: dir
// is built first because env and both paths are made from it, and env is undone before dir goes.
class InstallTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnvironment env{{{"XDG_CONFIG_HOME", (dir / "config").string()}, {"HOME", (dir / "home").string()}}};
    fs::path file = dir / "config" / "Claude" / "claude_desktop_config.json";
    fs::path backup = dir / "config" / "Claude" / "claude_desktop_config.json.bak";
};

TEST_F(InstallTest, NoFileGivesANewPrivateFileAndNoBackup) {
    Connect::installInClaudeDesktop(tavrin);
    // The installed file is exactly the text registering gives for no earlier content.
    EXPECT_EQ(readFile(file), Connect::registering(tavrin, std::nullopt));
    EXPECT_FALSE(fs::exists(backup));
    // With no earlier file there is no mode to keep, so the new one is private.
    EXPECT_EQ(test::fileMode(file), 0600u);
}

TEST_F(InstallTest, AnEmptyFileGetsAnEmptyBackup) {
    writeFile(file, "");
    Connect::installInClaudeDesktop(tavrin);
    // A backup is made even without content, unlike when there was no file.
    EXPECT_EQ(readFile(backup), "");
    EXPECT_EQ(JSONValue::parse(readFile(file)), JSONValue::parse(Connect::registering(tavrin, std::nullopt)));
}

TEST_F(InstallTest, KeepsOtherEntriesTheModeAndAPrivateBackup) {
    const std::string old =
        "{ \"mcpServers\": { \"other\": { \"command\": \"x\", \"env\": { \"KEY\": \"secret\" } } },\n \"theme\": 1 }";
    writeFile(file, old);
    ::chmod(file.c_str(), 0640);
    Connect::installInClaudeDesktop(tavrin);
    EXPECT_EQ(readFile(backup), old);
    // The backup is 0600 although the original is 0640, since it copies values such as KEY.
    EXPECT_EQ(test::fileMode(backup), 0600u);
    // The replaced file must take over the mode of the old one.
    EXPECT_EQ(test::fileMode(file), 0640u);
    auto now = JSONValue::parse(readFile(file));
    EXPECT_EQ(*now.member("mcpServers")->member("other"),
              JSONValue::parse(R"({"command":"x","env":{"KEY":"secret"}})"));
    EXPECT_EQ(*now.member("theme"), JSONValue(1));
    // The installed path contains slashes, which must be written plainly and not as \/.
    EXPECT_EQ(readFile(file).find("\\/"), std::string::npos);

    // Installing twice gives the same file; the backup then holds the first install's file.
    auto first = readFile(file);
    Connect::installInClaudeDesktop(tavrin);
    EXPECT_EQ(readFile(file), first);
    // Each install overwrites the one backup, so the text in old is no longer kept.
    EXPECT_EQ(readFile(backup), first);
}

TEST_F(InstallTest, BadContentWritesNothing) {
    // The second text is valid JSON but an array. In both cases the check must come before the
    // backup and the write, or one of the two files would change.
    for (const char* bad : {"{ not json", "[{\"mcpServers\": {}}]"}) {
        writeFile(file, bad);
        EXPECT_THROW(Connect::installInClaudeDesktop(tavrin), Connect::Failure) << bad;
        EXPECT_EQ(readFile(file), bad);
        EXPECT_FALSE(fs::exists(backup));
    }
}

TEST_F(InstallTest, ASymbolicLinkIsFollowedToItsTarget) {
    auto target = dir / "dotfiles" / "claude.json";
    writeFile(target, R"({"theme":"light"})");
    ::chmod(target.c_str(), 0644);
    fs::create_directories(file.parent_path());
    // A relative target is resolved from the link's own folder, config/Claude, so two steps up
    // reach dir.
    fs::create_symlink("../../dotfiles/claude.json", file);
    Connect::installInClaudeDesktop(tavrin);
    // Renaming a new file over the link would turn it into a plain file and leave the target as it
    // was.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(*JSONValue::parse(readFile(target)).member("theme"), JSONValue("light"));
    EXPECT_NE(JSONValue::parse(readFile(target)).member("mcpServers"), nullptr);
    EXPECT_EQ(test::fileMode(target), 0644u);
    // The backup lies beside the link, not beside its target.
    EXPECT_EQ(readFile(backup), R"({"theme":"light"})");
}

TEST_F(InstallTest, AFileThatCannotBeReadIsLeftAlone) {
    fs::create_directories(file);  // a folder where the file should be cannot be read as one
    EXPECT_ANY_THROW(Connect::installInClaudeDesktop(tavrin));
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_FALSE(fs::exists(backup));
    // Root can read a file whatever its mode, so mode 0 would cause no failure there.
    if (::geteuid() != 0) {
        fs::remove(file);
        writeFile(file, R"({"keep":true})");
        ::chmod(file.c_str(), 0);
        EXPECT_ANY_THROW(Connect::installInClaudeDesktop(tavrin));
        ::chmod(file.c_str(), 0600);
        // Read after the mode is restored, since the test could not open the file before.
        EXPECT_EQ(readFile(file), R"({"keep":true})");
    }
}

TEST(Connect, ClaudeCodeCommandQuotesThePathForTheShell) {
    EXPECT_EQ(Connect::claudeCodeCommand("/usr/local/bin/tavrin"),
              "claude mcp add --scope user tavrin -- '/usr/local/bin/tavrin' mcp");
    // Inside single quotes a quote cannot be escaped, so the text is closed, \' added and the
    // quotes reopened: it's becomes 'it'\''s'.
    EXPECT_EQ(Connect::shellQuoted("it's"), "'it'\\''s'");
    TempDir dir;
    // A stand-in for claude that prints its arguments, one per line, run by a real shell.
    for (std::string path : std::vector<std::string>{"/opt/My Apps/tavrin", "/tmp/a'b\"c/tavrin",
                                                     "/x/$(touch " + (dir / "pwned").string() + ")/`id`/$HOME/t",
                                                     "/x\\y;rm -rf z|&\n/t"}) {
        // A shell function takes precedence over a program of the same name, so the command is
        // parsed for real but installs nothing.
        auto script =
            "claude() { for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }; " + Connect::claudeCodeCommand(path);
        auto result = ProcessRunner::run("/bin/sh", {"-c", script});
        EXPECT_EQ(result.status, 0);
        // The path must come back as one unchanged argument, even the one with a line break in it.
        EXPECT_EQ(result.output, "mcp\nadd\n--scope\nuser\ntavrin\n--\n" + path + "\nmcp\n") << path;
        // This file would exist if the shell had run the $(touch ...) in the path.
        EXPECT_FALSE(fs::exists(dir / "pwned"));
    }
}

// Sets the three fields these tests vary and leaves the rest at their defaults. The port is 64
// bits wide, so values no listener could use, such as 70000, can be passed.
Configuration settings(std::int64_t port, bool enabled, std::string token) {
    Configuration config;
    config.httpPort = port;
    config.httpEnabled = enabled;
    config.httpToken = std::move(token);
    return config;
}

TEST(Connect, EndpointAndInstructions) {
    // A default configuration uses port 8787.
    EXPECT_EQ(Connect::httpEndpoint(Configuration{}), "http://127.0.0.1:8787/mcp");
    EXPECT_EQ(Connect::httpEndpoint(settings(0, true, "")), "http://127.0.0.1:0/mcp");
    // The endpoint shows the configured port as it is, also one the listener would clamp.
    EXPECT_EQ(Connect::httpEndpoint(settings(70000, true, "")), "http://127.0.0.1:70000/mcp");

    // The complete text for HTTP turned off, including the hint on how to enable it. The token
    // appears in full so that the header can be copied as it stands.
    const std::string off =
        "Claude Code:\n"
        "  claude mcp add --scope user tavrin -- '/usr/bin/tavrin' mcp\n"
        "\n"
        "Claude Desktop (claude_desktop_config.json, or the button in the Tavrin app):\n"
        "  \"mcpServers\": { \"tavrin\": { \"command\": \"/usr/bin/tavrin\", \"args\": [\"mcp\"] } }\n"
        "\n"
        "Any client speaking Streamable HTTP, while the app (or `tavrin serve`) runs — enable it first: tavrin config "
        "set http on:\n"
        "  URL     http://127.0.0.1:8787/mcp\n"
        "  Header  Authorization: Bearer abc123";
    EXPECT_EQ(Connect::instructions("/usr/bin/tavrin", settings(8787, false, "abc123")), off);
    auto on = Connect::instructions("/usr/bin/tavrin", settings(9000, true, "tok"));
    // With HTTP on, the hint must be gone: the colon follows "runs" directly, and the URL shows
    // port 9000.
    EXPECT_NE(on.find("(or `tavrin serve`) runs:\n  URL     http://127.0.0.1:9000/mcp\n"), std::string::npos);
    EXPECT_TRUE(on.ends_with("Bearer tok"));
    // The pasted snippet stays valid JSON for any path.
    auto odd = Connect::instructions("/a \"b\"\\c", Configuration{});
    // The path /a "b"\c needs its quotes and backslash escaped once, giving /a \"b\"\\c.
    EXPECT_NE(odd.find(R"("command": "/a \"b\"\\c", )"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::mcp
