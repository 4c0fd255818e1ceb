/*
 * Drives watchLoop with scripted networks and syncs, and passwordHelperAnswer with a map in place
 * of the environment. A test fills a Script and calls run, which hands the loop callbacks that
 * append to one log string, so comparing that string checks the order of sleeps, syncs and report
 * lines as well as their content. A Script serves a single run, because its counters are not
 * reset.
 */
#include "cli/LongRunning.h"
#include "cli/PasswordHelper.h"
#include "core/notes/NoteService.h"

#include <gtest/gtest.h>

#include <map>

namespace tavrin::cli {
namespace {

// A scripted watch: one address list per check, a record of every sleep and sync.
struct Script {
    std::vector<std::vector<std::string>> networks;
    std::vector<std::function<SyncReport()>> syncs;
    size_t checks = 0;
    size_t syncsRun = 0;
    std::string log;

    void run() {
        WatchParts parts;
        // The index is unchecked, so the loop has to ask keepGoing before it asks for addresses;
        // with four lists, keepGoing turns false once checks reaches 4.
        parts.addresses = [this] { return networks[checks++]; };
        parts.sync = [this] {
            log += "[sync]";
            // The counter goes up before the sync is called, so a sync that throws still counts;
            // at throws when the loop syncs more often than the script allows.
            return syncs.at(syncsRun++)();
        };
        parts.sleep = [this](int seconds) { log += "[sleep " + std::to_string(seconds) + "]"; };
        parts.report = [this](const std::string& line) { log += line; };
        parts.keepGoing = [this] { return checks < networks.size(); };
        watchLoop(parts);
    }
};

const std::vector<std::string> offline = {"127.0.0.1", "192.168.1.20"};
const std::vector<std::string> tablet = {"127.0.0.1", "10.11.99.2"};

SyncReport report(int64_t notebooks, int64_t recognized, std::optional<size_t> exported) {
    SyncReport result;
    result.notebooks = notebooks;
    result.index.recognized = recognized;
    // Without a value exportReport stays empty, which the loop reports as 0 files exported.
    if (exported) {
        result.exportReport = ExportReport{};
        result.exportReport->written.assign(*exported, "note.md");
    }
    return result;
}

TEST(Watch, SyncsOnceEachTimeTheTabletNetworkAppears) {
    Script script;
    // Checks 1 and 4 find the tablet newly there and sync after an extra sleep; check 2 finds it
    // still there and does not. Four checks and two syncs make six sleeps.
    script.networks = {tablet, tablet, offline, tablet};
    script.syncs = {[] { return report(4, 2, std::nullopt); }, [] { return report(5, 0, 3); }};
    script.run();
    EXPECT_EQ(script.syncsRun, 2u);
    EXPECT_EQ(script.log,
              "watching for the tablet on USB…\n"
              "[sleep 3][sync]synced: 4 notebooks, 2 pages recognised, 0 files exported\n[sleep 3]"
              "[sleep 3]"
              "[sleep 3]"
              "[sleep 3][sync]synced: 5 notebooks, 0 pages recognised, 3 files exported\n[sleep 3]");
}

TEST(Watch, AFailedSyncIsReportedAndWatchingGoesOn) {
    Script script;
    // The sync at check 2 throws and check 3 does not retry it; the next one waits until the
    // tablet has gone and come back at check 5.
    script.networks = {offline, tablet, tablet, offline, tablet};
    script.syncs = {[]() -> SyncReport { throw NoteService::Failure::noSync(); },
                    [] { return report(1, 1, std::nullopt); }};
    script.run();
    EXPECT_EQ(script.syncsRun, 2u);
    EXPECT_NE(script.log.find("sync failed: " + NoteService::Failure::noSyncMessage + "\n"), std::string::npos);
    EXPECT_NE(script.log.find("synced: 1 notebooks, 1 pages recognised, 0 files exported\n"), std::string::npos);
}

TEST(Watch, NoTabletNoSync) {
    Script script;
    script.networks = {offline, {}, {"10.11.99.9"}, {"10.11.98.1"}};
    script.run();
    EXPECT_EQ(script.syncsRun, 0u);
    EXPECT_EQ(script.log, "watching for the tablet on USB…\n[sleep 3][sleep 3][sleep 3][sleep 3]");
}

TEST(PasswordHelper, AnswersOnlyWhenBothVariablesAreSet) {
    using Variables = std::map<std::string, std::string>;
    auto answer = [](const Variables& variables) {
        return passwordHelperAnswer([&](const char* name) -> std::optional<std::string> {
            auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        });
    };
    EXPECT_EQ(answer({{"TAVRIN_ASKPASS_SECRET", "s3cret"}, {"SSH_ASKPASS_REQUIRE", "force"}}), "s3cret\n");
    // Set but empty counts as set, so the answer is an empty line and not nullopt.
    EXPECT_EQ(answer({{"TAVRIN_ASKPASS_SECRET", ""}, {"SSH_ASKPASS_REQUIRE", ""}}), "\n");
    EXPECT_EQ(answer({{"TAVRIN_ASKPASS_SECRET", "s3cret"}}), std::nullopt);
    EXPECT_EQ(answer({{"SSH_ASKPASS_REQUIRE", "force"}}), std::nullopt);
    EXPECT_EQ(answer({}), std::nullopt);
}

}  // namespace
}  // namespace tavrin::cli
