/*
 * Stands in for the outside world of one AppModel under test: FakeCore answers AI, key and export
 * calls from plain fields, and ModelHarness supplies the fixture library, settings and seams. A
 * test sets the fields first and then calls start(), which hands the result of seams() to a new
 * model; recordActivity() connects to that model, so it comes after start(). Values behind shared
 * pointers can still be changed or read once the model runs, while the configuration is copied
 * when seams() is called.
 */
#include "ModelHarness.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace tavrin::test {

// Without a notebook it walks all of them. Corrections made before a failing page stay stored and
// reported: with pages 1 and 2 requested, both inked, and failingPage 2, page 1 lands in
// `corrected`, page 2 in `failed`, and the run ends.
AutoCorrectReport FakeCore::autoCorrect(NoteService& service, const std::optional<std::string>& notebook,
                                        const std::optional<std::vector<int64_t>>& pages, std::optional<int64_t>,
                                        bool) {
    if (noCorrector) throw NoteService::Failure::noCorrector();
    AutoCorrectReport report{"fake", {}, {}};
    for (const auto& book : notebook ? std::vector<Notebook>{service.notebook(*notebook)} : service.notebooks()) {
        for (const auto& page : service.read(book.path(), pages)) {
            // An existing correction protects a page only when no page list was given; a page
            // asked for by number is corrected again.
            if (!page.hasInk || (!pages && page.correction)) continue;
            // An empty failingPage equals no number, so nothing fails by default. The number is
            // not tied to a notebook, and a page skipped above cannot trigger it.
            if (failingPage == page.number) {
                report.failed.push_back(book.path() + " page " + std::to_string(page.number) + ": unreadable");
                return report;
            }
            service.correct(book.path(), page.number, "AI " + page.raw, Correction::Author::ai("fake"));
            report.corrected.push_back(book.path() + " page " + std::to_string(page.number));
        }
    }
    return report;
}

ExportReport FakeCore::exportNotes(NoteService&, const fs::path& folder, bool) {
    std::unique_lock guard(lock);
    // The wait gives up the mutex while it sleeps, so release() can take it. The predicate is
    // checked first, so an export with `hold` false passes straight through, and `exports` counts
    // only calls that got past this point.
    released.wait(guard, [this] { return !hold; });
    ++exports;
    return ExportReport{folder.string(), {"Work/Plan.pdf"}, {}, {}, 0};
}

std::vector<std::string> FakeCore::models(const AISettings&) {
    if (modelsFail) throw std::runtime_error("The AI service did not answer.");
    return modelNames;
}

std::optional<std::string> FakeCore::keySource(AIEngine) {
    std::lock_guard guard(lock);
    return storedKey ? std::optional<std::string>("keychain") : std::nullopt;
}

void FakeCore::storeKey(const std::string& key, AIEngine) {
    std::lock_guard guard(lock);
    storedKey = key;
}

void FakeCore::removeKey(AIEngine) {
    std::lock_guard guard(lock);
    storedKey.reset();
}

// `hold` changes under the lock so a waiting export cannot miss it between its check and its
// sleep. The inner scope ends before the notify, so the woken thread need not wait for this one to
// unlock.
void FakeCore::release() {
    {
        std::lock_guard guard(lock);
        hold = false;
    }
    released.notify_all();
}

ModelHarness::ModelHarness() {
    fs::create_directories(dir / "user");
    FixtureLibrary fixture(library, home / "index");
    fixture.addNotebook("work", "Plan", {{"Hallo Welt"}, {"zweite Seite"}, {std::nullopt}});
    fixture.addNotebook("diary", "Diary", {{"Montag Regen"}});
    config.libraryPath = library.string();
    config.rmapiPath = (dir / "no-rmapi").string();
    config.deviceHost = "127.0.0.2";
    config.httpEnabled = false;
    config.syncIntervalMinutes = 0;
}

app::AppSeams ModelHarness::seams() {
    app::AppSeams seams;
    seams.loadConfiguration = [config = config] { return config; };
    seams.localAddresses = [addresses = addresses] { return *addresses; };
    if (fakeCore) seams.core = core;
    struct Chooser : app::FolderChooser {
        std::shared_ptr<std::optional<fs::path>> chosen;
        std::optional<fs::path> chooseFolder(const app::FolderRequest&) override { return *chosen; }
    };
    // The chooser shares chosenFolder with the harness, so a test can change the answer after
    // start().
    auto chooser = std::make_shared<Chooser>();
    chooser->chosen = chosenFolder;
    seams.folderChooser = chooser;
    seams.clipboard = [clipboard = clipboard](const QString& text) { *clipboard = text; };
    seams.showFolder = [shown = shownFolders](const fs::path& folder) { shown->push_back(folder); };
    seams.tavrinPath = tavrinPath.empty() ? dir / "bin" / "tavrin" : tavrinPath;
    seams.intervals = intervals;
    return seams;
}

app::AppModel& ModelHarness::start() {
    // On a second start() the new model is built before the assignment destroys the previous one.
    model = std::make_unique<app::AppModel>(seams());
    return *model;
}

std::shared_ptr<std::vector<QString>> ModelHarness::recordActivity() {
    auto seen = std::make_shared<std::vector<QString>>();
    // The model is also the context object, so the connection ends with it and the raw pointer in
    // the lambda cannot outlive it.
    QObject::connect(model.get(), &app::AppModel::activityChanged, model.get(),
                     [seen, model = model.get()] { seen->push_back(model->activity()); });
    return seen;
}

}  // namespace tavrin::test
