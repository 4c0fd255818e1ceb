/*
 * Mirrors the reMarkable cloud into a local folder by running the external rmapi tool, and guards
 * that folder because the tool deletes files in it. A sync first requires a token file, then vets
 * and marks the target, runs the tool and writes the marker again. The marker ties one sync to the
 * next: it lets a folder that is no longer empty be accepted. Pairing runs the same tool with the
 * one-time code as input and succeeds only if a token file with content is there afterwards.
 */
#include "core/sources/CloudSync.h"

#include "core/sources/DeviceLink.h"
#include "core/util/AtomicFile.h"
#include "core/util/Paths.h"
#include "core/util/Unicode.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>

namespace tavrin {
namespace fs = std::filesystem;

CloudSync::Failure::Failure(std::string output)
    : std::runtime_error("rmapi failed: " + output), output_(std::move(output)) {}

namespace {

std::string pairingMessage(CloudSync::PairingError::Kind kind) {
    if (kind == CloudSync::PairingError::Kind::codeFormat) return "The one-time code has 8 characters.";
    return "rmapi is not paired with the reMarkable cloud yet. Pair it in the Tavrin setup with a one-time code "
           "from my.remarkable.com/device/desktop/connect.";
}

std::string folderMessage(const fs::path& folder, bool homeOrAbove) {
    if (homeOrAbove)
        return "The cloud mirror never writes into " + folder.string() +
               ": it deletes what it did not download, and this is the home folder or a folder above it. Choose "
               "an empty library folder.";
    return "The cloud mirror would delete what is in " + folder.string() +
           ": that folder is neither empty nor an earlier mirror. Choose an empty library folder.";
}

// Directories can carry execute permission too, so the file type is tested as well. A path that is
// missing or cannot be examined yields false instead of an exception.
bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The folder as it will be reached, with links resolved as far as it exists.
fs::path resolved(const fs::path& path) {
    // With /home/u/link pointing to /data, the path /home/u/link/new becomes /data/new even before
    // "new" exists. If resolving fails, the path is only made absolute and normalised, with links
    // left in.
    std::error_code error;
    auto result = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : result;
}

// Compares whole path components, not characters: /home is above /home/u, but /home/u is not above
// /home/user. Equal paths count as well.
bool isSameOrAbove(const fs::path& folder, const fs::path& inner) {
    auto f = folder.begin(), i = inner.begin();
    for (; f != folder.end(); ++f, ++i) {
        if (f->empty()) continue;  // a trailing separator
        if (i == inner.end() || *f != *i) return false;
    }
    return true;
}

void writeMarker(const fs::path& folder) {
    AtomicFile::write(folder / CloudSync::markerName,
                      "This folder is Tavrin's mirror of the reMarkable cloud. Every sync makes it match the cloud "
                      "and deletes any other file in it.\n");
}

}  // namespace

CloudSync::PairingError::PairingError(Kind kind) : std::runtime_error(pairingMessage(kind)), kind_(kind) {}

CloudSync::FolderRefused::FolderRefused(const fs::path& folder, bool homeOrAbove)
    : std::runtime_error(folderMessage(folder, homeOrAbove)), folder_(folder) {}

CloudSync::CloudSync(fs::path rmapi, fs::path target) : rmapi(std::move(rmapi)), target(std::move(target)) {}

std::vector<fs::path> CloudSync::rmapiCandidates(const std::optional<std::string>& configured) {
    std::string home = Paths::userHome().string();
    std::vector<fs::path> candidates;
    if (configured) candidates.emplace_back(*configured);
    candidates.emplace_back(home + "/.local/bin/rmapi");
    candidates.emplace_back("/usr/local/bin/rmapi");
    candidates.emplace_back("/usr/bin/rmapi");
    candidates.emplace_back(home + "/go/bin/rmapi");
    return candidates;
}

std::optional<fs::path> CloudSync::locateRmapi(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

std::optional<fs::path> CloudSync::locateRmapi(const std::optional<std::string>& configured) {
    return locateRmapi(rmapiCandidates(configured));
}

fs::path CloudSync::tokenFile() {
    if (auto configured = environmentValue("RMAPI_CONFIG")) return *configured;
    std::string home = Paths::userHome().string();
    fs::path dotFile = home + "/.rmapi";
    std::error_code error;
    // The link itself is examined, so a dangling ~/.rmapi still counts. Other lookup errors fall
    // through to the config folder.
    if (fs::symlink_status(dotFile, error).type() != fs::file_type::not_found && !error) return dotFile;
    auto xdg = environmentValue("XDG_CONFIG_HOME");
    fs::path base = xdg && !xdg->empty() ? fs::path(*xdg) : fs::path(home + "/.config");
    return base / "rmapi" / "rmapi.conf";
}

bool CloudSync::isPaired() {
    std::ifstream in(tokenFile(), std::ios::binary);
    char first;
    // Shows only that there is a first byte to read; the token itself is not checked.
    return in && in.get(first);
}

void CloudSync::pair(const std::string& code) const {
    std::string trimmed = Unicode::trimmed(code);
    bool wellFormed = trimmed.size() == 8;
    for (char c : trimmed)
        wellFormed = wellFormed && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    if (!wellFormed) throw PairingError(PairingError::Kind::codeFormat);
    auto result = DeviceLink::run(rmapi, {"ls", "/"}, trimmed + "\n");
    if (result.status != 0 || !isPaired()) throw Failure(result.output);
}

void CloudSync::prepareTarget() const {
    fs::path folder = resolved(target);
    fs::path userHome = Paths::userHome();
    // Tested before the marker, so a marker file in the home folder cannot lift the ban. Both
    // sides are resolved, which also catches a link that leads home.
    if (!userHome.empty() && isSameOrAbove(folder, resolved(userHome))) throw FolderRefused(target, true);
    std::error_code error;
    if (fs::exists(folder / markerName, error)) return;
    fs::create_directories(folder);
    // Emptiness is checked before marking, since a marker would let later syncs accept the folder
    // and delete its contents.
    if (!fs::is_empty(folder)) throw FolderRefused(target, false);
    writeMarker(folder);
}

void CloudSync::run() {
    // Comes before the folder is prepared, so an unpaired run neither creates nor marks anything.
    if (!isPaired()) throw PairingError(PairingError::Kind::notPaired);
    prepareTarget();
    // The tool starts inside the folder, so neither path may be relative.
    fs::path folder = fs::absolute(target);
    auto result = ProcessRunner::run(fs::absolute(rmapi), {"mget", "-i", "-d", "-o", folder.string(), "/"},
                                     std::nullopt, {}, folder);
    // The tool deletes every file it did not download, the marker included; a failed
    // mirror still leaves the folder the mirror's own.
    if (result.status != 0) {
        // A filesystem error while marking must not replace the tool's own failure, which is
        // thrown below with its output.
        try {
            writeMarker(resolved(target));
        } catch (const fs::filesystem_error&) {
        }
        throw Failure(result.output);
    }
    // Here a write error does reach the caller: without the marker the next sync would refuse the
    // now filled folder.
    writeMarker(resolved(target));
}

}  // namespace tavrin
