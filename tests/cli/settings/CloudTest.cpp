// `tavrin cloud pair`, `tavrin sync` over the cloud source, and `tavrin connect`, with a
// stand-in rmapi that records what it is given.
#include "core/util/FileLock.h"
#include "support/CliFixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace tavrin::test::cli {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The complete error output when no rmapi is found, shared by the pairing and the sync test.
constexpr const char* noSource =
    "tavrin: No source to sync from. Connect the tablet in the Tavrin app (or `tavrin device connect`), or install "
    "and pair ddvk/rmapi for the cloud.\n";

// The stand-in logs its arguments and input; "ls" pairs when it reads the code AB12cd34;
// "mget" mirrors one notebook of the cloud as a document store.
class Cloud : public CliFixture {
protected:
    void SetUp() override {
        CliFixture::SetUp();
        // The script finds the mirror folder by position. For "mget -i -d -o <library> /" the
        // first argument is mget and the fifth is the library, so a change in the order of the
        // options breaks "$5". It ends with status 0 whatever the code was, so a refused code
        // shows only in the missing token file.
        writeFile(rmapi(),
                  "#!/bin/sh\n"
                  "log='" +
                      (dir() / "rmapi.log").string() +
                      "'\n"
                      "echo \"args: $*\" >> \"$log\"\n"
                      "if [ \"$1\" = ls ]; then\n"
                      "  read -r code; echo \"input: $code\" >> \"$log\"\n"
                      "  if [ \"$code\" = AB12cd34 ]; then printf 'devicetoken: abc' > \"$RMAPI_CONFIG\"; fi\n"
                      "fi\n"
                      "if [ \"$1\" = mget ]; then\n"
                      "  printf '{\"visibleName\":\"From the cloud\",\"type\":\"DocumentType\"}' > \"$5/c1.metadata\"\n"
                      "  printf '{\"pages\":[\"p1\"]}' > \"$5/c1.content\"\n"
                      "fi\n"
                      "exit 0\n");
        ::chmod(rmapi().c_str(), 0755);
    }
    fs::path rmapi() const { return dir() / "tools" / "rmapi"; }
    // RMAPI_CONFIG points here. The script writes this file when it accepts the code, and its
    // presence is what tells a good pairing from a bad one.
    fs::path token() const { return dir() / "rmapi.conf"; }
    std::string log() const { return fs::exists(dir() / "rmapi.log") ? readFile(dir() / "rmapi.log") : ""; }
    // Each run gets the same RMAPI_CONFIG, so a sync finds the token that an earlier pairing left.
    // The variable is set in a copy of the fixture's environment.
    Outcome run(std::vector<std::string> arguments) const {
        auto environment = this->environment();
        environment["RMAPI_CONFIG"] = token().string();
        return runTavrin({std::move(arguments), environment, "", dir().path()});
    }
    // Changes one key and writes the other settings back as they were. Until a test calls this,
    // the settings do not point at the script.
    void useStandIn() {
        json settings = json::parse(readFile(home() / "config.json"));
        settings["rmapiPath"] = rmapi().string();
        writeConfig(settings.dump());
    }
    // Reads the file afresh, so it shows what the last run saved. An absent key gives nullopt,
    // which is how the tests see that no source was stored.
    std::optional<std::string> savedSource() const {
        const json settings = json::parse(readFile(home() / "config.json"));
        return settings.contains("source") ? std::optional<std::string>(settings["source"]) : std::nullopt;
    }
};

TEST_F(Cloud, PairWrongWordsIsTheUsage) {
    // Too few words, one word too many and an unknown second word all end in the same usage line.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"cloud"},
                                                  {"cloud", "pair"},
                                                  {"cloud", "pair", "AB12cd34", "EF56gh78"},
                                                  {"cloud", "join", "x"}}) {
        const auto outcome = run(words);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "tavrin: usage: tavrin cloud pair <one-time code>\n");
    }
}

TEST_F(Cloud, PairWithoutAnyToolIsTheNoSourceMessage) {
    // An rmapi installed in one of these places would be used in place of the missing setting, and
    // the expected message would not appear.
    for (const char* place : {"/usr/local/bin/rmapi", "/usr/bin/rmapi"})
        if (::access(place, X_OK) == 0) GTEST_SKIP() << place << " is installed on this machine";
    const auto outcome = run({"cloud", "pair", "AB12cd34"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, noSource);
    EXPECT_FALSE(savedSource());
}

TEST_F(Cloud, PairSetsTheCloudAsSource) {
    useStandIn();
    const auto outcome = run({"cloud", "pair", "AB12cd34", "--json"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Paired with the reMarkable cloud. Run `tavrin sync`.\n");  // also with --json
    // The code reaches the tool on its standard input and is not among the arguments. The log
    // shows both, in that order.
    EXPECT_EQ(log(), "args: ls /\ninput: AB12cd34\n");
    EXPECT_EQ(savedSource(), "cloud");
}

TEST_F(Cloud, PairFailuresSaveNothing) {
    useStandIn();
    // Seven characters: the length is checked before the tool is started, so the log file does not
    // even exist and log() gives an empty string.
    auto outcome = run({"cloud", "pair", "AB12cd3"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tavrin: The one-time code has 8 characters.\n");
    EXPECT_EQ(log(), "");  // the tool never ran

    // Eight characters pass the length check, so the tool does run. Its status is 0, and the
    // failure comes from the missing token file.
    outcome = run({"cloud", "pair", "ZZ99zz99"});  // the tool ends well but leaves no token
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind("tavrin: rmapi failed: ", 0), 0u) << outcome.err;
    // Covers both attempts above, since neither may leave a source in the settings.
    EXPECT_FALSE(savedSource());
}

TEST_F(Cloud, SyncMirrorsStampsAndReports) {
    auto outcome = run({"sync"});
    if (::access("/usr/local/bin/rmapi", X_OK) != 0 && ::access("/usr/bin/rmapi", X_OK) != 0) {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, noSource);
    }
    useStandIn();
    // Pairing has to come first: it saves cloud as the source and leaves the token for the sync. A
    // failure here ends the test, as the later checks would mean nothing.
    ASSERT_EQ(run({"cloud", "pair", "AB12cd34"}).status, 0);
    outcome = run({"sync"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The script mirrors the one notebook c1. It writes no page data for p1, and the count of
    // recognised pages is 0.
    EXPECT_EQ(outcome.out, "1 notebooks, 0 pages recognised\n");
    // Searched for within the log, because the lines of the pairing stand before it.
    EXPECT_NE(log().find("args: mget -i -d -o " + library().string() + " /\n"), std::string::npos) << log();
    EXPECT_TRUE(fs::exists(home() / "index" / "last-sync"));

    const auto status = run({"status"});
    EXPECT_NE(status.out.find("source       cloud\n"), std::string::npos) << status.out;
    // The status has to reflect the finished sync, so "never" must be gone from the last sync
    // line.
    EXPECT_EQ(status.out.find("last sync    never"), std::string::npos) << status.out;

    const auto asJSON = run({"sync", "--json"});
    EXPECT_EQ(asJSON.status, 0) << asJSON.err;
    const json report = json::parse(asJSON.out);
    EXPECT_EQ(report.at("notebooks"), 1);
    EXPECT_EQ(report.at("index").at("recognized"), 0);
    EXPECT_FALSE(report.contains("export"));
    EXPECT_FALSE(report.contains("ai"));
}

TEST_F(Cloud, SyncWaitsWhileAnotherSyncCopies) {
    useStandIn();
    ASSERT_EQ(run({"cloud", "pair", "AB12cd34"}).status, 0);
    // The test process itself plays the other sync. The lock is held until the end of the test, so
    // the started sync cannot get past its wait.
    const FileLock otherSync(home() / "sync.lock");
    auto environment = this->environment();
    environment["RMAPI_CONFIG"] = token().string();
    // run() would wait for the program to end, which it cannot do while the lock is held. So the
    // test builds the same environment by hand and stops at the waiting message.
    const auto started = runUntil({{"sync"}, environment, "", dir().path()},
                                  "waiting for another sync to finish copying…\n", std::chrono::seconds(60));
    EXPECT_TRUE(started.sawMarker) << started.err;
    EXPECT_FALSE(started.exited);
    EXPECT_EQ(log().find("mget"), std::string::npos);  // it never copied beside the other sync
}

TEST_F(Cloud, ConnectPrintsTheRegistrationHelp) {
    // The output is the plain help text although --json is given.
    const auto outcome = run({"connect", "--json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("claude mcp add --scope user tavrin -- "), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(std::string(64, 'a')), std::string::npos);  // the bearer token of the settings
    EXPECT_EQ(outcome.out.back(), '\n');
}

}  // namespace
}  // namespace tavrin::test::cli
