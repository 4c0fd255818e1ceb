/*
 * Carries one command line from argument zero to an exit status. runProgram splits it into a Run,
 * loads the configuration, builds the service from it and then takes the command word; dispatch
 * looks that word up in commandTable and calls its function with the shared Run. Commands report
 * failure by throwing, and runGuarded turns that into a message on standard error and status 1.
 */
#include "cli/Program.h"

#include "cli/AICommands.h"
#include "cli/DeviceCommands.h"
#include "cli/LongRunning.h"
#include "cli/NoteCommands.h"
#include "cli/Output.h"
#include "cli/SelfPath.h"
#include "cli/SettingsCommands.h"
#include "cli/SyncCommand.h"
#include "cli/Usage.h"

#include <algorithm>

namespace tavrin::cli {
namespace {

int printUsage(Run&) {
    writeOut(usageText() + "\n");
    return 0;
}

int dispatch(Run& run) {
    const auto& table = commandTable();
    auto entry = std::find_if(table.begin(), table.end(), [&](const CommandEntry& e) { return e.word == run.command; });
    // fail throws, so the line below never dereferences the end iterator.
    if (entry == table.end()) fail("unknown command " + run.command + "\n\n" + usageText());
    return entry->run(run);
}

// Every failure ends the run the same way: its own sentence after "tavrin: ", status 1.
int runGuarded(Run& run) {
    try {
        return dispatch(run);
    } catch (const std::exception& failure) {
        writeErr(std::string("tavrin: ") + failure.what() + "\n");
    } catch (...) {
        writeErr("tavrin: unknown failure\n");
    }
    return 1;
}

}  // namespace

std::string Run::selfPath() const {
    // The cli:: qualifier picks the free function; unqualified, the name would find this member
    // itself.
    return cli::selfPath(argumentZero);
}

const std::vector<CommandEntry>& commandTable() {
    static const std::vector<CommandEntry> table = {
        {"mcp", runMCP},         {"serve", runServe},     {"sync", runSync},         {"export", runExport},
        {"watch", runWatch},     {"index", runIndex},     {"status", runStatus},     {"list", runList},
        {"search", runSearch},   {"read", runRead},       {"image", runImage},       {"config", runConfig},
        {"device", runDevice},   {"cloud", runCloud},     {"correct", runCorrect},   {"approve", runApprove},
        {"discard", runDiscard}, {"review", runReview},   {"learning", runLearning}, {"vocabulary", runVocabulary},
        {"ai", runAI},           {"connect", runConnect}, {"help", printUsage},      {"-h", printUsage},
        {"--help", printUsage},
    };
    return table;
}

int runProgram(const std::vector<std::string>& commandLine) {
    // An empty command line has no argument zero to skip, so it yields no words and an empty
    // argumentZero.
    Run run{Arguments({commandLine.begin() + (commandLine.empty() ? 0 : 1), commandLine.end()}),
            "",
            {},
            nullptr,
            commandLine.empty() ? std::string() : commandLine.front()};
    // Every run loads (and so repairs) the settings first, also for help and unknown words.
    run.config = Configuration::load();
    run.service = makeRunService(run.config);
    // Taken off the words here, so commands see only what follows; without a word the run shows
    // the usage.
    run.command = run.args.takeFirst().value_or("help");
    return runGuarded(run);
}

}  // namespace tavrin::cli
