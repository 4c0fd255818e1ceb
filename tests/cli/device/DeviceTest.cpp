// `tavrin device status` and `tavrin device connect` against a real sshd on 127.0.0.1 port 22
// in this test's private network namespace (the stand-in tablet of the source tests).
#include "core/ink/LinesWriter.h"
#include "core/ink/StrokeText.h"
#include "core/sources/DeviceLink.h"
#include "support/CliFixture.h"
#include "support/TabletServer.h"

#include <sys/stat.h>
#include <nlohmann/json.hpp>

namespace tavrin::test::cli {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Runs the command-line program against one sshd that the whole suite shares. Because the server
// outlives each test, SetUp has to clear the authorised keys and the tablet's store, or a pairing
// made by one test would show up in the next.
class Device : public CliFixture {
protected:
    // Runs once before the first test of the suite. An empty reason means the server is up;
    // otherwise the text says why not, and SetUp skips each test with it.
    static void SetUpTestSuite() { reason_ = TabletServer::start(); }

    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so neither the base fixture nor the store is prepared
        // when there is no server.
        if (!reason_.empty()) GTEST_SKIP() << "no stand-in tablet: " << reason_;
        CliFixture::SetUp();
        TabletServer::revokeAll();
        fs::remove_all(TabletServer::store());
        fs::create_directories(TabletServer::store());
        ::chmod(dir().path().c_str(), 0755);
    }

    // One notebook of one written page on the tablet.
    void tabletHoldsANotebook() {
        // Lays out one document in the tablet's own form: t1.metadata names it, t1.content lists
        // its page ids, and t1/p1.rm holds the strokes of page p1. The page id must match the file
        // name.
        const fs::path store = TabletServer::store();
        writeFile(store / "t1.metadata", R"({"visibleName":"Tablet notes","type":"DocumentType"})");
        writeFile(store / "t1.content", R"({"fileType":"notebook","pages":["p1"]})");
        PageInk ink;
        ink.strokes = StrokeText::strokes("Hello world", 120, 200);
        writeFile(store / "t1" / "p1.rm", LinesWriter::page(ink));
        // Comes last, after all files are written, so that it covers each of them.
        TabletServer::giveToTablet(store);
    }
    // Uses the ssh folder in the program's home, so a key made here is the one the program finds
    // later.
    DeviceLink link() const { return DeviceLink("127.0.0.1", home() / "ssh"); }
    void pairBeforehand() const {
        // The key pair must exist before its public half can be read and authorised.
        link().ensureKey();
        TabletServer::authorize(readFile(link().publicKey()));
    }
    // A missing file and an empty one both count as no key.
    static bool noKeyAuthorized() {
        const auto keys = TabletServer::authorizedKeys();
        return !fs::exists(keys) || fs::is_empty(keys);
    }
    json settings() const { return json::parse(readFile(home() / "config.json")); }

    static inline std::string reason_;
};

TEST_F(Device, StatusTellsTheThreeStatesAndSavesNothing) {
    // Kept as raw text, so even a rewrite with equal settings but other formatting would fail the
    // comparison at the end.
    const std::string before = readFile(home() / "config.json");
    auto outcome = tavrin({"device", "status", "--host", "127.0.0.2"});  // nothing listens there
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "127.0.0.2: not reachable\n");

    // Here the option stands between the two command words, which must be read the same as when it
    // follows them.
    outcome = tavrin({"device", "--host", "127.0.0.1", "status"});
    EXPECT_EQ(outcome.out, "127.0.0.1: answers, not paired — run `tavrin device connect`\n");
    EXPECT_TRUE(noKeyAuthorized());  // status never installs anything

    pairBeforehand();
    outcome = tavrin({"device", "status", "--host", "127.0.0.1"});
    EXPECT_EQ(outcome.out, "127.0.0.1: connected, Tavrin' key accepted\n");
    outcome = tavrin({"device", "status", "--host", "127.0.0.1", "--json"});
    // The whole object is compared, so an extra or missing field fails as well.
    EXPECT_EQ(json::parse(outcome.out), (json{{"host", "127.0.0.1"}, {"reachable", true}, {"paired", true}}));
    EXPECT_EQ(readFile(home() / "config.json"), before);
}

TEST_F(Device, ConnectInstallsTheKeyWithThePasswordAndSyncs) {
    tabletHoldsANotebook();
    const auto outcome = tavrin({"device", "connect", "--host", "127.0.0.1", "--password-stdin"},
                                std::string(TabletServer::password) + "\n");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Connected to 127.0.0.1. 1 notebooks, 1 pages recognised.\n");
    // Equality of the whole files shows that the key was installed once and nothing else was added
    // beside it.
    EXPECT_EQ(readFile(TabletServer::authorizedKeys()), readFile(link().publicKey()));
    EXPECT_EQ(settings().at("source"), "device");
    EXPECT_EQ(settings().at("deviceHost"), "127.0.0.1");
    EXPECT_TRUE(fs::exists(library() / "t1" / "p1.rm"));
    EXPECT_TRUE(fs::exists(home() / "index" / "last-sync"));
    // Masking with perms::all leaves the nine rwx bits, and equality then demands exactly 0700 for
    // the folder and, below, 0600 for the private key; any group or other bit fails.
    EXPECT_EQ(fs::status(home() / "ssh").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(link().privateKey()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The saved settings now name the tablet: status needs no --host.
    EXPECT_EQ(tavrin({"device", "status"}).out, "127.0.0.1: connected, Tavrin' key accepted\n");
    EXPECT_NE(tavrin({"status"}).out.find("source       device 127.0.0.1\n"), std::string::npos);
}

// With the key authorised beforehand, connect must succeed although no password option is given
// and standard input is empty.
TEST_F(Device, ConnectWhenPairedAsksForNoPassword) {
    tabletHoldsANotebook();
    pairBeforehand();
    const auto outcome = tavrin({"device", "connect", "--host", "127.0.0.1", "--json"});  // empty input, no terminal
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const json report = json::parse(outcome.out);
    EXPECT_EQ(report.at("notebooks"), 1);
    EXPECT_EQ(report.at("index").at("recognized"), 1);
    EXPECT_EQ(settings().at("source"), "device");
}

// The rows run in order within one home folder and against one server. The settings and keys are
// compared once after the last row, so a change left by any of the four failures is caught there.
TEST_F(Device, ConnectFailuresKeepTheSettings) {
    const std::string before = readFile(home() / "config.json");
    struct Row {
        std::vector<std::string> words;
        std::string input;
        std::string err;
    } rows[] = {
        {{"device", "connect", "--host", "127.0.0.1", "--password-stdin"}, "", "tavrin: no password given\n"},
        {{"device", "connect", "--host", "127.0.0.1", "--password-stdin"}, "\n", "tavrin: no password given\n"},
        {{"device", "connect", "--host", "127.0.0.1", "--password-stdin"},
         "correct horse\n",
         std::string("tavrin: ") + DeviceLink::Failure::wrongPassword().what() + "\n"},
        {{"device", "connect", "--host", "127.0.0.2", "--password-stdin"},
         "x\n",
         std::string("tavrin: ") + DeviceLink::Failure::notReachable("127.0.0.2").what() + "\n"},
    };
    // The first two rows differ only in the line break: no input at all and an empty line both
    // count as no password. The last row does supply one, so the unreachable host is what gets
    // reported. Errors go to the error stream alone, with exit status 1.
    for (const auto& row : rows) {
        const auto outcome = tavrin(row.words, row.input);
        EXPECT_EQ(outcome.status, 1) << row.err;
        EXPECT_EQ(outcome.err, row.err);
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(readFile(home() / "config.json"), before);
    EXPECT_TRUE(noKeyAuthorized());
}

}  // namespace
}  // namespace tavrin::test::cli
