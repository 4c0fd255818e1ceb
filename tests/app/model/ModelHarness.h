#pragma once
// A home folder, a fixture library and scripted seams around one real AppModel.
#include "app/model/AppModel.h"
#include "core/notes/NoteService.h"
#include "support/FixtureLibrary.h"
#include "support/TestSupport.h"

#include <QString>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// The core's AI, key and export calls, scripted. An AI run corrects the pages it is told to
// (storing "AI <text>" as an unconfirmed correction; without pages, every inked page that has
// no correction) and stops with a failure line on `failingPage`.
class FakeCore : public app::CoreCalls {
public:
    std::mutex lock;
    std::condition_variable released;
    bool hold = false;  // export waits until this is false again
    std::optional<int64_t> failingPage;
    bool noCorrector = false;
    std::vector<std::string> modelNames{"small", "large"};
    bool modelsFail = false;
    std::optional<std::string> storedKey;
    int exports = 0;

    AutoCorrectReport autoCorrect(NoteService& service, const std::optional<std::string>& notebook,
                                  const std::optional<std::vector<int64_t>>& pages, std::optional<int64_t>,
                                  bool) override;
    ExportReport exportNotes(NoteService& service, const std::filesystem::path& folder, bool pdf) override;
    std::vector<std::string> models(const AISettings& settings) override;
    std::optional<std::string> keySource(AIEngine engine) override;
    void storeKey(const std::string& key, AIEngine engine) override;
    void removeKey(AIEngine engine) override;
    void release();
};

struct ModelHarness {
    TempDir dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path library = dir / "library";
    ScopedEnvironment environment{{{"TAVRIN_HOME", (dir / "home").string()},
                                   {"HOME", (dir / "user").string()},
                                   {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                                   {"RMAPI_CONFIG", (dir / "rmapi.conf").string()}}};
    Configuration config;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    bool fakeCore = true;  // false: the core's own AI, key and export calls
    std::shared_ptr<std::vector<std::string>> addresses = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::optional<std::filesystem::path>> chosenFolder =
        std::make_shared<std::optional<std::filesystem::path>>();
    std::shared_ptr<QString> clipboard = std::make_shared<QString>();
    std::shared_ptr<std::vector<std::filesystem::path>> shownFolders =
        std::make_shared<std::vector<std::filesystem::path>>();
    app::Intervals intervals;
    std::filesystem::path tavrinPath;
    std::unique_ptr<app::AppModel> model;

    // Settings that reach nothing off loopback: a fixture library with two notebooks, the
    // tablet at 127.0.0.2, no rmapi, the HTTP endpoint off.
    ModelHarness();
    app::AppSeams seams();
    app::AppModel& start();
    // The texts `activity` took, in order, from now on.
    std::shared_ptr<std::vector<QString>> recordActivity();
};

}  // namespace tavrin::test
