// The model's tablet and cloud pairing and its page, key, vocabulary, clipboard and folder
// operations.
#include "app/model/AppModel.h"

#include "core/notes/NoteService.h"
#include "core/sources/CloudSync.h"
#include "core/sources/DeviceLink.h"
#include "mcp/Connect.h"

#include <QTimer>
#include <filesystem>

namespace fs = std::filesystem;

namespace tavrin::app {
namespace {

// A path that ends in a separator has an empty filename, so the name is then taken from the parent
// path: "/home/Notes/" gives "" first and "Notes" on the second try. The root "/" has no name
// either way and gives an empty string.
QString lastComponent(const fs::path& folder) {
    fs::path name = folder.filename();
    if (name.empty()) name = folder.parent_path().filename();
    return QString::fromStdString(name.string());
}

}  // namespace

// --- Tablet and cloud ---

void AppModel::checkDevice() {
    // The link is built from the settings here, on the GUI thread, and captured by value, so the
    // background work never touches config_. The result returns through the gate, which drops it
    // if the model is gone by then.
    background([this, gate = gate_, link = config_.deviceLink()] {
        // Reachability is tested first, and a login is tried only on a tablet that answers, so
        // needsPassword means reachable but refusing the key.
        const DeviceState state = !link.isReachable() ? DeviceState::unreachable
                                  : link.canLogIn()   ? DeviceState::paired
                                                      : DeviceState::needsPassword;
        post(gate, [this, state] { setDeviceState(state); });
    });
}

void AppModel::connectDevice(const std::optional<std::string>& password,
                             std::function<void(std::optional<QString>)> done) {
    // Everything the work needs is copied in before it starts, so settings changed meanwhile do
    // not affect this attempt.
    background(
        [this, gate = gate_, link = config_.deviceLink(), askpass = tavrinPath_, password, done = std::move(done)] {
            std::optional<QString> outcome;
            try {
                // Any throw in this block ends the attempt and becomes the text handed to `done`;
                // an empty outcome means success.
                if (!link.isReachable()) throw DeviceLink::Failure::notReachable(link.host);
                link.ensureKey();
                // The password is used only when the key does not yet open the tablet, so pairing
                // an already paired tablet works without one. A missing password is passed on as
                // an empty string.
                if (!link.canLogIn()) {
                    link.installKey(password.value_or(""), askpass);
                    // Logging in once more proves that the installed key really works before the
                    // tablet is reported as paired.
                    if (!link.canLogIn()) throw DeviceLink::Failure::failed("the tablet does not accept the key");
                }
            } catch (...) {
                outcome = errorText(std::current_exception());
            }
            post(gate, [this, outcome, done] {
                if (!outcome) {
                    setDeviceState(DeviceState::paired);
                    // The source is switched before the sync is requested, so that the sync starts
                    // from settings that already name the tablet.
                    update([](Configuration& config) { config.source = Configuration::Source::device; });
                    syncNow();
                }
                done(outcome);
            });
        });
}

bool AppModel::rmapiFound() const {
    return CloudSync::locateRmapi(config_.rmapiPath).has_value();
}

void AppModel::connectCloud(const std::optional<std::string>& code, std::function<void(std::optional<QString>)> done) {
    const auto rmapi = CloudSync::locateRmapi(config_.rmapiPath);
    if (!rmapi) {
        // `done` is called from the event loop even though the answer is known at once. Callers
        // thus never get it before connectCloud has returned, just as on the background path.
        const auto text = QString::fromStdString(NoteService::Failure::noSyncMessage);
        QTimer::singleShot(0, this, [done, text] { done(text); });
        return;
    }
    // Changes the settings and starts a sync, so it may run only on the GUI thread. The background
    // work below merely carries it along to the posted step.
    const auto useCloud = [this] {
        update([](Configuration& config) { config.source = Configuration::Source::cloud; });
        syncNow();
    };
    // An existing pairing is reused and `code` is ignored; only the source changes and a sync is
    // requested.
    if (CloudSync::isPaired()) {
        useCloud();
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
        return;
    }
    background([this, gate = gate_, cloud = CloudSync(*rmapi, config_.resolvedLibraryPath()), code, useCloud,
                done = std::move(done)] {
        std::optional<QString> outcome;
        try {
            cloud.pair(code.value_or(""));
        } catch (...) {
            outcome = errorText(std::current_exception());
        }
        post(gate, [outcome, useCloud, done] {
            if (!outcome) useCloud();
            done(outcome);
        });
    });
}

// --- Pages ---

void AppModel::changePage(PageChange change, std::function<void(std::optional<PageText>)> done) {
    // The shared pointer keeps this service alive until the change ends, even if the model has
    // moved on to another one.
    background([this, gate = gate_, service = service_, change = std::move(change), done = std::move(done)] {
        std::optional<PageText> page;
        QString failure;
        try {
            page = change(*service);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        post(gate, [this, page, failure, done] {
            // A PageChange returns a page or throws, so an empty `page` means it threw and
            // `failure` holds the text. The AI state is not refreshed in that case.
            if (!page) {
                setLastError(failure);
                done(std::nullopt);
                return;
            }
            setLastError(QString());
            refreshAI();  // a saved or approved correction may have taught something
            done(page);
        });
    });
}

// Builds on changePage, which supplies the background thread, the error display and the call to
// `done`. The change itself only has to return the page or throw.
void AppModel::readAgain(const std::string& notebook, int64_t page, std::function<void(std::optional<PageText>)> done) {
    changePage(
        [core = seams_.core, notebook, page](NoteService& service) {
            const auto report = core->autoCorrect(service, notebook, std::vector<int64_t>{page}, std::nullopt, false);
            // The core lists a failed page in its report rather than throwing, so the first line
            // is turned into an exception that changePage shows in lastError.
            if (!report.failed.empty()) throw AppFailure(report.failed.front());
            // The report does not serve as the result; the page is read anew, after the
            // correction, so that the caller gets its present text. The empty check must precede
            // front().
            auto pages = service.read(notebook, std::vector<int64_t>{page});
            if (pages.empty()) throw NoteService::Failure::noSuchPage(notebook, page);
            return pages.front();
        },
        std::move(done));
}

void AppModel::autoCorrectAll() {
    const QString title = QStringLiteral("Reading unsure pages again with %1…")
                              .arg(QString::fromUtf8(config_.ai.engine.title().data(),
                                                     static_cast<qsizetype>(config_.ai.engine.title().size())));
    // This goes through the job runner, unlike the page operations, so a request made while
    // another job runs is dropped. The notice and error wait in handOver until the job has ended.
    run(title, [this, core = seams_.core](NoteService& service, const Progress&, const HandOver& handOver) {
        const auto report = core->autoCorrect(service, std::nullopt, std::nullopt, std::nullopt, false);
        handOver([this, report] {
            const auto count = static_cast<qlonglong>(report.corrected.size());
            // With 3 pages corrected and 1 failed, the notice reads "3 pages read again; see
            // Review." and lastError shows the first failure line.
            setNotice(count > 0 ? QStringLiteral("%1 pages read again; see Review.").arg(count)
                                : QStringLiteral("No page needed reading again."));
            if (!report.failed.empty()) setLastError(QString::fromStdString(report.failed.front()));
        });
    });
}

// --- AI keys, models and learning ---

void AppModel::refreshAI() {
    background([this, gate = gate_, engine = config_.ai.engine, service = service_, core = seams_.core] {
        std::optional<std::string> source;
        if (engine.keyVariable()) {  // the engines that use a key
            // A failed key lookup counts as no key, and a failed report below as no report.
            // Neither touches lastError, since this refresh also follows other operations whose
            // message must stay.
            try {
                source = core->keySource(engine);
            } catch (...) {
            }
        }
        std::optional<LearningReport> report;
        try {
            report = service->learning();
        } catch (...) {
        }
        post(gate, [this, source, report] {
            aiKeySource_ = source ? QString::fromStdString(*source) : QString();
            emit aiKeySourceChanged();
            learning_ = report;
            emit learningChanged();
        });
    });
}

void AppModel::fetchModels() {
    background([this, gate = gate_, settings = config_.ai, core = seams_.core] {
        QStringList names;
        QString failure;
        bool failed = false;
        try {
            for (const auto& name : core->models(settings)) names << QString::fromStdString(name);
        } catch (...) {
            failed = true;
            failure = errorText(std::current_exception());
        }
        // After a failure the list is emptied. After a success `failure` is still null, so
        // setLastError clears an earlier error.
        post(gate, [this, names, failure, failed] {
            aiModels_ = failed ? QStringList() : names;
            emit aiModelsChanged();
            setLastError(failure);
        });
    });
}

void AppModel::storeKey(const std::string& key) {
    // Pasted keys often carry spaces or a line break at the ends; " abc\n" is stored as "abc".
    const std::string trimmed = QString::fromStdString(key).trimmed().toStdString();
    try {
        core().storeKey(trimmed, config_.ai.engine);
        setNotice(QStringLiteral("Key stored in your login keyring."));
    } catch (...) {
        setLastError(errorText(std::current_exception()));
    }
    refreshAI();
}

void AppModel::removeKey() {
    try {
        core().removeKey(config_.ai.engine);
    } catch (...) {
    }
    // Runs even when the removal threw, so that the source shown is looked up again and not
    // assumed gone.
    refreshAI();
}

void AppModel::addWord(const std::string& word) {
    background([this, gate = gate_, service = service_, word] {
        try {
            service->addWord(word);
        } catch (...) {
        }
        // refreshAI reads config_ and service_, so it must be called on the GUI thread, after the
        // word change has finished.
        post(gate, [this] { refreshAI(); });
    });
}

void AppModel::removeWord(const std::string& word) {
    background([this, gate = gate_, service = service_, word] {
        try {
            service->removeWord(word);
        } catch (...) {
        }
        post(gate, [this] { refreshAI(); });
    });
}

// --- Clipboard, Claude Desktop, folders ---

void AppModel::copy(const QString& text) {
    seams_.clipboard(text);
    setNotice(QStringLiteral("Copied."));
}

void AppModel::installInClaudeDesktop() {
    try {
        mcp::Connect::installInClaudeDesktop(tavrinPath_.string());
        // The running job's activity stays shown.
        setLastError(QString());
        setNotice(QStringLiteral("Added to Claude Desktop. Restart Claude Desktop to load it."));
    } catch (...) {
        setLastError(QStringLiteral("Could not update Claude Desktop's config: ") +
                     localizedDescription(std::current_exception()));
    }
}

void AppModel::chooseLibrary() {
    const auto folder = seams_.folderChooser->chooseFolder({QStringLiteral("Use as Library"), QString(), false});
    if (!folder) return;
    update([path = folder->string()](Configuration& config) { config.libraryPath = path; });
}

void AppModel::chooseExportFolder() {
    const auto chosen = seams_.folderChooser->chooseFolder(
        {QStringLiteral("Export Here"),
         QStringLiteral("Tavrin writes a folder per notebook, with a PDF and one Markdown note per day. A folder "
                        "that already holds other files gets a “reMarkable” subfolder."),
         true});
    if (!chosen) return;
    // The folder actually used can differ from the chosen one. If Docs is chosen and
    // Docs/reMarkable comes back, the settings store the latter and the notice names both.
    const fs::path target = Configuration::exportFolder(*chosen);
    update([path = target.string()](Configuration& config) { config.exportPath = path; });
    if (target != *chosen)
        setNotice(lastComponent(*chosen) + QStringLiteral(" already holds other files; exporting into ") +
                  lastComponent(target) + QStringLiteral(" inside it."));
    // Comes after update so that the new folder is already in the settings when the export is
    // requested.
    exportNow();
}

void AppModel::showExportInFileManager() {
    const auto folder = config_.resolvedExportPath();
    if (!folder) return;
    std::error_code ignored;
    // The export folder may not exist yet, so it is made before it is shown. The error_code
    // overload keeps a file system error from being thrown here.
    fs::create_directories(*folder, ignored);
    seams_.showFolder(*folder);
}

}  // namespace tavrin::app
