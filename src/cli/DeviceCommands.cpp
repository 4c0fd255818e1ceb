/*
 * Pairs the program with the tablet or the cloud and makes that the saved sync source. Connecting
 * to the tablet goes through reachability, key and login, asks for a password only when the key is
 * not accepted yet, then saves the source and syncs once. The cloud path finds rmapi, pairs and
 * saves. In both the configuration is written only after pairing worked, so a step that fails
 * before then leaves the saved source as it was.
 */
#include "cli/DeviceCommands.h"

#include "cli/Output.h"
#include "cli/StatusRecords.h"
#include "cli/SyncCommand.h"
#include "cli/TextForms.h"
#include "core/sources/CloudSync.h"
#include "core/sources/DeviceLink.h"

#include <unistd.h>
#include <iostream>

namespace tavrin::cli {
namespace {

constexpr const char* passwordPrompt = "Root password of the tablet (Settings → Help → Copyrights and licenses): ";

void connectDevice(Run& run, const DeviceLink& link, bool passwordFromStandardInput) {
    if (!link.isReachable()) throw DeviceLink::Failure::notReachable(link.host);
    link.ensureKey();
    // When the tablet already accepts the key, a repeated connect skips the password and goes
    // straight to saving and syncing.
    if (!link.canLogIn()) {
        auto password = readTabletPassword(passwordFromStandardInput);
        if (!password || password->empty()) fail("no password given");
        // ssh asks this program for the password; it answers in its password-helper mode.
        link.installKey(*password, run.selfPath());
        password->assign(password->size(), '\0');
        // Logging in again is the proof of success; that the key was sent is not enough to save
        // the tablet as the source.
        if (!link.canLogIn()) fail("the key was sent but the tablet does not accept it");
    }
    // Changes just the source and the host, then continues with the configuration that update
    // returns.
    run.config = Configuration::update([&](Configuration& changed) {
        changed.source = Configuration::Source::device;
        changed.deviceHost = link.host;
    });
    // The run's service still has the old source: the tablet is reached through a new one.
    const auto service = makeRunService(run.config);
    // The source is already saved here, so a sync that fails leaves the pairing in place and can
    // be repeated by itself.
    const auto report = service->sync(progressLines());
    emit(run.json(), report, [&] { return TextForms::deviceConnect(report, link.host); });
}

void deviceStatus(const Run& run, const DeviceLink& link) {
    DeviceStatus status{link.host, link.isReachable(), false};
    status.paired = status.reachable && link.canLogIn();  // a login is tried only when it answers
    emit(run.json(), status, [&] { return TextForms::deviceStatus(status); });
}

}  // namespace

// An empty line comes back as an empty string and a missing one as absent; connectDevice refuses
// both.
std::optional<std::string> readTabletPassword(bool fromStandardInput) {
    if (fromStandardInput) {
        std::string line;
        if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a CRLF line end
        return line;
    }
    const char* answer = ::getpass(passwordPrompt);
    if (!answer) return std::nullopt;
    // getpass answers in a static buffer that its next call overwrites, so the text is copied out.
    return std::string(answer);
}

int runDevice(Run& run) {
    // Both options are taken out before the words are read, so they may also stand before
    // "connect" or "status". The host has to be replaced before the link is made from the
    // configuration.
    if (const auto host = run.args.option("--host")) run.config.deviceHost = *host;  // saved only on connect
    const bool passwordFromStandardInput = run.args.flag("--password-stdin");
    const DeviceLink link = run.config.deviceLink();
    const auto& words = run.args.words();
    const std::string word = words.empty() ? std::string() : words.front();
    if (word != "connect" && word != "status") fail("usage: tavrin device connect|status [--host IP]");
    // A host that is no address or host name never reaches ssh's command line.
    link.requireValidHost();
    if (word == "connect")
        connectDevice(run, link, passwordFromStandardInput);
    else
        deviceStatus(run, link);
    return 0;
}

int runCloud(Run& run) {
    const auto& words = run.args.words();
    // The code must be the only word after "pair", so a code split by a blank gets the usage
    // message.
    if (words.size() != 2 || words.front() != "pair") fail("usage: tavrin cloud pair <one-time code>");
    const auto rmapi = CloudSync::locateRmapi(run.config.rmapiPath);
    if (!rmapi) throw NoteService::Failure::noSync();
    // Pairing comes before the update, so a refused code does not switch the source to the cloud.
    CloudSync(*rmapi, run.config.resolvedLibraryPath()).pair(words[1]);
    run.config = Configuration::update([](Configuration& changed) { changed.source = Configuration::Source::cloud; });
    writeOut("Paired with the reMarkable cloud. Run `tavrin sync`.\n");
    return 0;
}

}  // namespace tavrin::cli
