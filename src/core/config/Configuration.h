#pragma once
// The user's settings in "config.json", and the home folder that holds them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ai/AISettings.h"
#include "core/sources/DeviceLink.h"

namespace tavrin {

struct DeviceLink;
class LibrarySync;
class NoteService;
struct NoteServiceOptions;

struct Configuration {
    enum class Source { device, cloud };

    // Thrown by the JSON decoder for a value of the wrong kind or an unknown source.
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    std::optional<Source> source;  // absent behaves as the cloud
    std::string deviceHost = DeviceLink::usbHost;
    std::optional<std::string> libraryPath;  // "~" expanded when used
    std::optional<std::string> rmapiPath;    // used as given
    int64_t httpPort = 8787;
    bool httpEnabled = false;
    std::string httpToken = newToken();
    int64_t syncIntervalMinutes = 15;
    std::vector<std::string> languages{"de-DE", "en-US"};
    std::optional<std::string> exportPath;  // "~" expanded when used
    bool exportPDF = true;
    bool syncOnConnect = true;
    AISettings ai;

    // $TAVRIN_HOME when set and not empty (as it stands), else $XDG_DATA_HOME/Tavrin
    // (when absolute), else ~/.local/share/Tavrin. Computed on every call; creates nothing.
    static std::filesystem::path home();
    // home()/"config.json".
    static std::filesystem::path file();

    // The stored configuration, or the defaults (saved at once) when the file is missing or
    // cannot be decoded; an undecodable file is first kept as "config.json.broken". Never throws.
    static Configuration load();

    // Writes "config.json" atomically, owner-only, creating the home folder (0700) when it is
    // missing. Holds the settings lock (".config.lock" in the home folder) while it writes.
    // Throws std::filesystem::filesystem_error; the earlier file then stays whole.
    void save() const;

    // Loads the stored configuration, lets `change` edit it and saves it, all under the
    // settings lock, so that changes made by other processes meanwhile are kept. Returns what
    // was saved. Nothing is saved when `change` throws. Throws as save() does.
    static Configuration update(const std::function<void(Configuration&)>& change);

    // libraryPath with "~" expanded; else home/"device" for the tablet, home/"mirror" otherwise.
    std::filesystem::path resolvedLibraryPath() const;
    // exportPath with "~" expanded; absent when exportPath is absent.
    std::optional<std::filesystem::path> resolvedExportPath() const;

    // The folder an export into the picked `folder` writes to: `folder` itself when it is
    // empty (apart from ".DS_Store" and ".localized") or already holds an export manifest,
    // else its subfolder "reMarkable".
    static std::filesystem::path exportFolder(const std::filesystem::path& choosing);

    // 32 random bytes from the system's secure source as 64 lower-case hex digits.
    static std::string newToken();

    // The tablet link of these settings: deviceHost, home()/"ssh", /usr/bin/ssh.
    DeviceLink deviceLink() const;
    // The notebook source: the tablet when `source` is device; otherwise the cloud through
    // the first rmapi found (CloudSync::locateRmapi with rmapiPath); else none. Made whether
    // or not the tablet or the cloud answers.
    std::shared_ptr<LibrarySync> librarySync() const;
    // A fresh note service over these settings and the home folder: library, index,
    // recogniser (the languages, and the learned vocabulary as read now as custom words),
    // source, export target, corrections and the AI settings. Never fails; later changes of
    // the settings or the vocabulary reach only services built after them. Declared here,
    // built in ServiceAssembly.cpp.
    std::shared_ptr<NoteService> makeService() const;
    // The same, with how the service spreads and reports its work.
    std::shared_ptr<NoteService> makeService(const NoteServiceOptions& options) const;

    bool operator==(const Configuration&) const = default;

private:
    // load() and save() for a caller that holds the settings lock already.
    static Configuration loadHoldingLock();
    void write() const;
};

// The settings file's JSON. Decoding follows load()'s rules: missing or null keys take the
// defaults (a fresh token for "httpToken"), a bad "ai" member gives the default AI settings,
// and any other mistyped value throws Configuration::DecodeError.
void to_json(nlohmann::json& json, const Configuration& configuration);
void from_json(const nlohmann::json& json, Configuration& configuration);

}  // namespace tavrin
