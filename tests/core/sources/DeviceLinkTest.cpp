/*
 * Checks how DeviceLink builds its ssh calls, keeps its key pair and turns ssh output into typed
 * failures, and how DeviceSync builds rsync arguments on top of it, all without a tablet. Shell
 * scripts take the place of ssh and ssh-keygen; the ssh one saves its arguments, input and
 * password variable to files in the test's temporary folder, where the test reads them back.
 * Elsewhere a path to a missing program shows that a step was not reached, since starting it would
 * fail. The login check needs the private key file on disk, and installing needs the public one.
 */
#include "core/sources/DeviceLink.h"
#include "core/sources/DeviceSync.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// A stand-in ssh that records its arguments, input and secret, and answers as told.
fs::path standInSsh(const TempDir& dir, const std::string& answer, int status) {
    fs::path program = dir / "stand-in-ssh";
    // Each argument gets its own line, so a test can look for neighbouring arguments as one text
    // joined by newlines. The records are written before the exit, so they exist for failing runs
    // too. The answer is placed between single quotes in the script and must not contain one
    // itself.
    test::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "arguments").string() + "'\ncat > '" +
                                 (dir / "input").string() + "'\nprintf '%s' \"$" + DeviceLink::secretVariable +
                                 "\" > '" + (dir / "secret").string() + "'\nprintf '%s' '" + answer + "'\nexit " +
                                 std::to_string(status) + "\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

TEST(DeviceLink, SshOptionsUseOwnKeyAndEndDeadConnections) {
    DeviceLink link("10.11.99.1", "/home/u/.local/share/Tavrin/ssh");
    EXPECT_EQ(link.ssh, "/usr/bin/ssh");
    // Key and known hosts both come from the link's own folder, not from ~/.ssh. accept-new
    // records the key of an unknown host but refuses a changed one. Ten seconds between probes and
    // three unanswered probes end a dead connection after about 30 seconds.
    EXPECT_EQ(link.sshOptions(),
              (std::vector<std::string>{"-i", "/home/u/.local/share/Tavrin/ssh/id_ed25519", "-o",
                                        "UserKnownHostsFile=/home/u/.local/share/Tavrin/ssh/known_hosts", "-o",
                                        "StrictHostKeyChecking=accept-new", "-o", "ConnectTimeout=5", "-o",
                                        "IdentitiesOnly=yes", "-o", "ServerAliveInterval=10", "-o",
                                        "ServerAliveCountMax=3"}));
}

TEST(DeviceLink, HostMustBeAnAddressOrHostName) {
    for (const char* host : {"10.11.99.1", "127.0.0.1", "::1", "remarkable", "remarkable.local", "my-tablet.lan."})
        EXPECT_TRUE(DeviceLink::isValidHost(host)) << host;
    // The host becomes an ssh argument, where a leading "-" would be read as an option. Spaces,
    // user names and shell characters are refused as well, and so are empty labels and labels that
    // begin or end with a hyphen.
    for (const char* host : {"", "-oProxyCommand=touch x", "-v", "10.11.99.1 -v", "a b", "host;rm", "user@host",
                             "tab\tlet", "-tablet", "tablet-", "a..b", "$(id)"})
        EXPECT_FALSE(DeviceLink::isValidHost(host)) << host;
}

TEST(DeviceLink, FailureMessages) {
    EXPECT_STREQ(DeviceLink::Failure::notReachable("10.11.99.1").what(),
                 "The tablet does not answer at 10.11.99.1. Connect it with the USB cable, unlock it, and check that "
                 "the USB web interface is on (Settings \u2192 Storage).");
    EXPECT_STREQ(DeviceLink::Failure::failed("boom").what(), "SSH to the tablet failed: boom");
    EXPECT_STREQ(DeviceLink::Failure::wrongPassword().what(),
                 "The tablet refused the password. It is under Settings \u2192 Help \u2192 Copyrights and licenses, at "
                 "the end of \u201cGPLv3 Compliance\u201d, and changes with updates.");
    EXPECT_EQ(DeviceLink::Failure::failed("a"), DeviceLink::Failure::failed("a"));
    EXPECT_FALSE(DeviceLink::Failure::failed("a") == DeviceLink::Failure::failed("b"));
    // Both failures carry the same text "a", so only the kind can tell them apart.
    EXPECT_FALSE(DeviceLink::Failure::notReachable("a") == DeviceLink::Failure::invalidHost("a"));
}

TEST(DeviceLink, EnsureKeyMakesKeyPairOnceWithPrivateModes) {
    TempDir dir;
    DeviceLink link("127.0.0.1", dir / "home" / "ssh");
    // Neither the folder nor its parent "home" exists yet; ensureKey() makes both.
    link.ensureKey();
    EXPECT_EQ(test::fileMode(link.directory), 0700u);
    EXPECT_EQ(test::fileMode(link.privateKey()), 0600u);
    std::string publicKey = test::readFile(link.publicKey());
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(publicKey.rfind("ssh-ed25519 ", 0), 0u);
    EXPECT_NE(publicKey.find(" tavrin"), std::string::npos);

    // Loosened modes are tightened again; the key itself is kept.
    std::string privateKey = test::readFile(link.privateKey());
    ::chmod(link.directory.c_str(), 0755);
    ::chmod(link.privateKey().c_str(), 0644);
    link.ensureKey();
    EXPECT_EQ(test::fileMode(link.directory), 0700u);
    EXPECT_EQ(test::fileMode(link.privateKey()), 0600u);
    EXPECT_EQ(test::readFile(link.privateKey()), privateKey);
}

TEST(DeviceLink, EnsureKeyRunsNothingWhenPrivateKeyExists) {
    TempDir dir;
    // The fourth argument is the key generator, here a path where no program exists.
    DeviceLink link("127.0.0.1", dir / "ssh", "/usr/bin/ssh", dir / "no-keygen");
    test::writeFile(link.privateKey(), "key");
    link.ensureKey();  // the missing ssh-keygen would throw if it were started
    EXPECT_FALSE(fs::exists(link.publicKey()));
    // installKey() reads the public key file, which this folder lacks; that surfaces as a file
    // error and not as a DeviceLink::Failure.
    EXPECT_THROW(link.installKey("pw", "/bin/true"), fs::filesystem_error);
}

TEST(DeviceLink, EnsureKeyReportsKeygenFailure) {
    TempDir dir;
    fs::path keygen = dir / "keygen";
    test::writeFile(keygen, "#!/bin/sh\necho 'no entropy'\nexit 1\n");
    ::chmod(keygen.c_str(), 0755);
    DeviceLink link("127.0.0.1", dir / "ssh", "/usr/bin/ssh", keygen);
    try {
        link.ensureKey();
        FAIL() << "no failure";
    } catch (const DeviceLink::Failure& failure) {
        // The generator's output is passed on untrimmed, including the newline that echo adds.
        EXPECT_EQ(failure, DeviceLink::Failure::failed("no entropy\n"));
    }
}

TEST(DeviceLink, CanLogInWithoutKeyStartsNothing) {
    TempDir dir;
    DeviceLink link("127.0.0.1", dir / "ssh", standInSsh(dir, "", 0));
    // The script would exit with 0, so the result is false only because the private key is
    // missing.
    EXPECT_FALSE(link.canLogIn());
    EXPECT_FALSE(fs::exists(dir / "arguments"));
    test::writeFile(link.privateKey(), "key");
    EXPECT_TRUE(link.canLogIn());
    auto arguments = test::readFile(dir / "arguments");
    // BatchMode keeps ssh from prompting for a password, and the remote command "true" does
    // nothing but prove that the login worked.
    EXPECT_NE(arguments.find("BatchMode=yes\nroot@127.0.0.1\ntrue\n"), std::string::npos);
    // A program that cannot be started counts as "cannot log in" and throws nothing.
    EXPECT_FALSE(DeviceLink("127.0.0.1", dir / "ssh", dir / "missing-ssh").canLogIn());
}

TEST(DeviceLink, InstallKeyClassifiesSshOutput) {
    // `expected` is empty when the install should succeed.
    struct Case {
        std::string output;
        int status;
        std::optional<DeviceLink::Failure> expected;
    };
    // The second answer contains both a refused password and a timeout, and the refusal has to
    // win. Text that fits no known pattern ends up whole in failed().
    std::vector<Case> cases{
        {"", 0, std::nullopt},
        {"root@127.0.0.1: Permission denied (password).\nConnection timed out", 255,
         DeviceLink::Failure::wrongPassword()},
        {"ssh: connect to host 127.0.0.1 port 22: Connection refused", 255,
         DeviceLink::Failure::notReachable("127.0.0.1")},
        {"ssh: connect to host 127.0.0.1 port 22: No route to host", 255,
         DeviceLink::Failure::notReachable("127.0.0.1")},
        {"Host key verification failed.", 255, DeviceLink::Failure::failed("Host key verification failed.")},
    };
    for (const auto& c : cases) {
        TempDir dir;
        DeviceLink link("127.0.0.1", dir / "ssh", standInSsh(dir, c.output, c.status));
        test::writeFile(link.publicKey(), "  ssh-ed25519 AAAA tavrin\n\n");
        try {
            link.installKey("s3cret pw", "/path/to/tavrin");
            // Reached only when nothing was thrown, so a case that expects a failure is reported
            // here.
            EXPECT_FALSE(c.expected) << c.output;
        } catch (const DeviceLink::Failure& failure) {
            ASSERT_TRUE(c.expected) << failure.what();
            EXPECT_EQ(failure, *c.expected);
        }
        // The password reaches only the helper's environment; the key arrives on input.
        EXPECT_EQ(test::readFile(dir / "secret"), "s3cret pw");
        // The file has leading spaces and two newlines; the key is sent trimmed with exactly one
        // newline, which makes it one clean line for the remote command.
        EXPECT_EQ(test::readFile(dir / "input"), "ssh-ed25519 AAAA tavrin\n");
        auto arguments = test::readFile(dir / "arguments");
        // Other users can read a command line in the process list, so the password must not appear
        // there.
        EXPECT_EQ(arguments.find("s3cret"), std::string::npos);
        // With public keys off, a key that is already installed cannot make a wrong password look
        // right. A single prompt makes ssh give up after the first refusal and not ask the helper
        // again.
        EXPECT_NE(arguments.find("PubkeyAuthentication=no\n-o\nPreferredAuthentications=password,keyboard-interactive\n"
                                 "-o\nNumberOfPasswordPrompts=1\nroot@127.0.0.1\n" +
                                 DeviceLink::installCommand() + "\n"),
                  std::string::npos);
    }
}

TEST(DeviceLink, BadHostIsRefusedBeforeAnyProgramRuns) {
    TempDir dir;
    // The script would succeed, so each refusal below comes from the host check. The key files are
    // written so that a missing key cannot be the cause.
    DeviceLink link("-oProxyCommand=touch pwned", dir / "ssh", standInSsh(dir, "", 0));
    test::writeFile(link.privateKey(), "key");
    test::writeFile(link.publicKey(), "ssh-ed25519 AAAA tavrin");
    EXPECT_FALSE(link.canLogIn());
    EXPECT_FALSE(link.isReachable());
    try {
        link.installKey("pw", "/bin/true");
        FAIL() << "no failure";
    } catch (const DeviceLink::Failure& failure) {
        EXPECT_EQ(failure, DeviceLink::Failure::invalidHost("-oProxyCommand=touch pwned"));
    }
    DeviceSync sync(link, dir / "library", dir / "rsync-not-started");
    EXPECT_THROW(sync.run(), DeviceLink::Failure);
    EXPECT_FALSE(fs::exists(dir / "arguments"));
}

TEST(DeviceSync, RsyncArgumentsKeepQuotedWordsWhole) {
    DeviceLink link(DeviceLink::usbHost, "/home/u/Application Support/Tavrin/ssh");
    DeviceSync sync(link, "/home/u/Application Support/Tavrin/device");
    auto arguments = sync.rsyncArguments();
    // Six options, the value of -e, then five filter rules, the source and the target: 6 + 1 + 7 =
    // 14.
    ASSERT_EQ(arguments.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 6),
              (std::vector<std::string>{"-a", "-m", "--delete", "--no-specials", "--no-devices", "-e"}));
    // rsync splits the value of -e into words itself and honours quotes, so each word is quoted;
    // otherwise "Application Support" would break into two arguments.
    EXPECT_EQ(arguments[6],
              "'/usr/bin/ssh' '-i' '/home/u/Application Support/Tavrin/ssh/id_ed25519' '-o' "
              "'UserKnownHostsFile=/home/u/Application Support/Tavrin/ssh/known_hosts' '-o' "
              "'StrictHostKeyChecking=accept-new' '-o' 'ConnectTimeout=5' '-o' 'IdentitiesOnly=yes' '-o' "
              "'ServerAliveInterval=10' '-o' 'ServerAliveCountMax=3' '-o' 'BatchMode=yes'");
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 7, arguments.end()),
              (std::vector<std::string>{"--include=*/", "--include=*.metadata", "--include=*.content", "--include=*.rm",
                                        "--exclude=*", "root@10.11.99.1:/home/root/.local/share/remarkable/xochitl/",
                                        "/home/u/Application Support/Tavrin/device/"}));
    // Index 12 is the source, 7 + 5. An IPv6 host needs brackets because rsync splits host and
    // path at a colon.
    EXPECT_EQ(DeviceSync(DeviceLink("::1", "/s"), "/t").rsyncArguments()[12],
              "root@[::1]:/home/root/.local/share/remarkable/xochitl/");
}

}  // namespace
}  // namespace tavrin
