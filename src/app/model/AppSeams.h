#pragma once
// What the application model asks of the world outside it, each replaceable so that tests run
// the real model without a tablet, a desktop, a key store or real time. Every default is the
// production behaviour.
#include "core/ai/AISettings.h"
#include "core/config/Configuration.h"
#include "core/export/ExportReport.h"
#include "core/notes/Reports.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
class NoteService;
}

namespace tavrin::app {

// What a folder chooser shows: the confirm button's text, an optional message, and whether
// new folders may be made from it.
struct FolderRequest {
    QString confirmLabel;
    QString message;
    bool canCreateFolders = false;
};

// A modal folder chooser, run on the GUI thread; none when the user cancels.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual std::optional<std::filesystem::path> chooseFolder(const FolderRequest& request) = 0;
};

// The AI and export calls of the core the model makes. Run off the GUI thread except the
// key-store writes, which the model makes on it.
class CoreCalls {
public:
    virtual ~CoreCalls() = default;
    virtual AutoCorrectReport autoCorrect(NoteService& service, const std::optional<std::string>& notebook,
                                          const std::optional<std::vector<int64_t>>& pages, std::optional<int64_t> days,
                                          bool all) = 0;
    virtual ExportReport exportNotes(NoteService& service, const std::filesystem::path& folder, bool pdf) = 0;
    // The names the engine's service offers (a blocking HTTP request of up to 30 seconds).
    virtual std::vector<std::string> models(const AISettings& settings) = 0;
    // Where the engine's key is found (such as "keychain"), none without a key or for an
    // engine that needs none.
    virtual std::optional<std::string> keySource(AIEngine engine) = 0;
    virtual void storeKey(const std::string& key, AIEngine engine) = 0;
    virtual void removeKey(AIEngine engine) = 0;
};

// How long the model's timers and waits are; tests shorten them.
struct Intervals {
    std::chrono::milliseconds tabletWatch{3000};  // between two looks at the network
    std::chrono::milliseconds plugInWait{3000};   // from the tablet's network coming up to its sync
    std::chrono::milliseconds minute{60000};      // one minute of the periodic sync
};

struct AppSeams {
    // Loads the settings at start-up.
    std::function<Configuration()> loadConfiguration = [] { return Configuration::load(); };
    // Saves the settings (atomically); throws the file system's error.
    std::function<void(const Configuration&)> saveConfiguration = [](const Configuration& c) { c.save(); };
    // Builds the note service of a settings record.
    std::function<std::shared_ptr<NoteService>(const Configuration&)> makeService = [](const Configuration& c) {
        return c.makeService();
    };
    // This computer's IPv4 addresses.
    std::function<std::vector<std::string>()> localAddresses;
    // The core's AI, key and export calls; none: the core's own.
    std::shared_ptr<CoreCalls> core;
    // The folder chooser; none: the desktop's dialog.
    std::shared_ptr<FolderChooser> folderChooser;
    // Puts plain text on the clipboard; empty: the desktop's clipboard.
    std::function<void(const QString&)> clipboard;
    // Shows a folder in the file manager; empty: the desktop's file manager.
    std::function<void(const std::filesystem::path&)> showFolder;
    // The command-line program beside the application; empty: the executable's folder + "tavrin".
    std::filesystem::path tavrinPath;
    Intervals intervals;
};

}  // namespace tavrin::app
