/*
 * Keeps the state the desktop window shows and moves slow work off the GUI thread. Jobs such as
 * sync, export and recognition go through run, which admits one at a time and does its work on a
 * private thread pool. Results come back through post as queued calls, so fields and signals
 * change on the model's own thread. The shared gate lets late work notice that the model is gone.
 * A settings change is saved first, then rebuilds the service if needed, and after that restarts
 * the HTTP endpoint and the sync timer.
 */
#include "app/model/AppModel.h"

#include "app/model/CoreCalls.h"
#include "app/model/DesktopSeams.h"
#include "core/notes/NoteService.h"
#include "core/sources/DeviceWatcher.h"
#include "mcp/HTTPServer.h"
#include "mcp/NotebookResources.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace tavrin::app {

// Held by the model and by its background work, so it outlives the model if work is still running.
// The lock guards the pointer, which is null once the model is being destroyed.
struct AppModel::Gate {
    std::mutex lock;
    AppModel* model = nullptr;
};

// The pointer must hold an exception, as rethrowing a null one is undefined. The rethrow is the
// way to get at its type and message.
QString errorText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString localizedDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
        // Uses the text of the error code alone; what() would usually put the name of the failed
        // call in front of it.
        return QString::fromStdString(error.code().message());
    } catch (...) {
        return errorText(failure);
    }
}

namespace {

NoteService::Progress recognitionProgress(const AppModel::Progress& progress) {
    return [progress](int64_t done, int64_t total) {
        progress(QStringLiteral("Recognising %1 of %2 pages…").arg(done).arg(total));
    };
}

// Whether a change of the settings reaches the note service built from them.
bool shapesService(const Configuration& before, const Configuration& after) {
    // Settings left out here, such as the HTTP port or the sync interval, take effect without a
    // new service. A setting that makeService starts to use has to be added, or changes to it
    // would not reach the running service.
    return before.libraryPath != after.libraryPath || before.languages != after.languages ||
           before.rmapiPath != after.rmapiPath || before.source != after.source ||
           before.deviceHost != after.deviceHost || before.exportPath != after.exportPath ||
           before.exportPDF != after.exportPDF || before.ai != after.ai;
}

}  // namespace

AppModel::AppModel(AppSeams seams, QObject* parent)
    : QObject(parent), seams_(std::move(seams)), pool_(new QThreadPool), gate_(std::make_shared<Gate>()) {
    // Must be set before the first background work, since post drops every step while the pointer
    // is null.
    gate_->model = this;
    // Empty seams get the desktop's own functions. Loading, saving and makeService get no default,
    // so the caller has to supply them.
    if (!seams_.core) seams_.core = makeCoreCalls();
    if (!seams_.localAddresses) seams_.localAddresses = DeviceWatcher::localIPv4Addresses;
    if (!seams_.folderChooser) seams_.folderChooser = makeDialogFolderChooser();
    if (!seams_.clipboard) seams_.clipboard = desktopClipboard;
    if (!seams_.showFolder) seams_.showFolder = showInFileManager;

    // A tablet already connected at the start does not count as newly plugged in. This needs
    // localAddresses, which is filled in above.
    tabletWasConnected_ = tabletNetworkPresent();
    tavrinPath_ = seams_.tavrinPath.empty() ? fs::path(QCoreApplication::applicationDirPath().toStdString()) / "tavrin"
                                            : seams_.tavrinPath;
    config_ = seams_.loadConfiguration();
    service_ = seams_.makeService(config_);
    refresh();

    // Precise, so that a new period after a settings change really starts from zero.
    syncTimer_.setTimerType(Qt::PreciseTimer);
    // Queued, so the sync starts from a later turn of the event loop and not inside the timer's
    // own signal.
    connect(&syncTimer_, &QTimer::timeout, this,
            [this] { QMetaObject::invokeMethod(this, &AppModel::syncNow, Qt::QueuedConnection); });
    connect(&plugTimer_, &QTimer::timeout, this, &AppModel::tabletTick);
    applyHTTP();
    scheduleSync();
    plugTimer_.start(seams_.intervals.tabletWatch);
    indexInBackground();
}

AppModel::~AppModel() {
    // After an earlier shutdown there is no second wait, only a look at whether threads are still
    // active. An unfinished pool is left undeleted, because its destructor would wait for the
    // threads without limit.
    const bool finished = shutDown_ ? pool_->activeThreadCount() == 0 : shutdown(quitWait);
    {
        // Waits for a post that is just queueing its step; later ones find null and do nothing.
        std::lock_guard guard(gate_->lock);
        gate_->model = nullptr;
    }
    // Work that outlived the wait keeps its own service; the process ends under it.
    if (finished) delete pool_;
}

bool AppModel::shutdown(std::chrono::milliseconds wait) {
    // Set before anything else, so that run accepts no further job. background itself stays open,
    // as the server's release below needs it.
    shutDown_ = true;
    syncTimer_.stop();
    plugTimer_.stop();
    if (httpServer_) {
        httpServer_->stop();
        // Its destructor waits for accepted connections: not on the GUI thread.
        background([server = std::move(httpServer_)] {});
    }
    // False means that work was still running when the wait ended.
    return pool_->waitForDone(static_cast<int>(wait.count()));
}

void AppModel::background(std::function<void()> work) {
    pool_->start([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // Every piece of work reports its own failures; nothing may escape a pool thread.
        }
    });
}

// The lock is held across both the check and the queueing, so the model cannot vanish in between.
// The step itself runs later on the model's thread without the lock, which is why steps may use
// this.
void AppModel::post(const std::shared_ptr<Gate>& gate, std::function<void()> step) {
    std::lock_guard guard(gate->lock);
    if (gate->model) QMetaObject::invokeMethod(gate->model, std::move(step), Qt::QueuedConnection);
}

// --- Published fields ---

void AppModel::setActivity(const QString& text) {
    // This and the setters below emit even when the value stays the same.
    activity_ = text;
    emit activityChanged();
}

void AppModel::setLastError(const QString& text) {
    lastError_ = text;
    emit lastErrorChanged();
}

void AppModel::setNotice(const QString& text) {
    notice_ = text;
    emit noticeChanged();
}

void AppModel::setBusy(bool busy) {
    busy_ = busy;
    emit busyChanged();
}

void AppModel::setDeviceState(DeviceState state) {
    deviceState_ = state;
    emit deviceStateChanged();
}

void AppModel::setHTTP(bool running, int port) {
    httpRunning_ = running;
    emit httpRunningChanged();
    httpPort_ = port;
    emit httpPortChanged();
}

// --- Lists and jobs ---

void AppModel::refresh() {
    refreshWith(service_);
}

void AppModel::refreshWith(std::shared_ptr<NoteService> service) {
    // The work holds its own reference to the service, so a settings change may replace service_
    // meanwhile.
    background([this, gate = gate_, service = std::move(service)] {
        std::vector<Notebook> list;
        try {
            // List and status are fetched in separate attempts, so one can fail without losing the
            // other. A failure shows as an empty list or an absent status.
            list = service->notebooks();
        } catch (...) {
        }
        std::optional<LibraryStatus> status;
        try {
            status = service->status();
        } catch (...) {
        }
        post(gate, [this, list = std::move(list), status = std::move(status)] {
            notebooks_ = list;
            emit notebooksChanged();
            status_ = status;
            emit statusChanged();
        });
    });
}

void AppModel::run(const QString& title, Job job) {
    // A request that comes while a job runs is dropped, not queued. A timed sync that falls into
    // an export waits for the next period.
    if (busy_ || shutDown_) return;
    setBusy(true);
    setActivity(title);
    setLastError(QString());
    background([this, gate = gate_, service = service_, job = std::move(job)] {
        // Collects the steps a job wants done on the GUI thread. The pool thread fills the list
        // before the final post, and only that post reads it, so it needs no lock.
        auto handed = std::make_shared<std::vector<std::function<void()>>>();
        const Progress progress = [this, gate](const QString& text) {
            post(gate, [this, text] { setActivity(text); });
        };
        const HandOver handOver = [handed](std::function<void()> step) { handed->push_back(std::move(step)); };
        QString failure;
        try {
            job(*service, progress, handOver);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // Runs for success and failure alike; an empty text then clears the error. Steps handed
        // over before a job failed are still carried out, after the busy state has ended.
        post(gate, [this, failure, handed] {
            setBusy(false);
            setActivity(QString());
            setLastError(failure);
            refresh();
            for (const auto& step : *handed) step();
        });
    });
}

void AppModel::indexInBackground() {
    run(QStringLiteral("Recognising handwriting…"),
        [](NoteService& service, const Progress& progress, const HandOver&) {
            service.indexAll(recognitionProgress(progress));
        });
}

void AppModel::syncNow() {
    const QString title = config_.source == Configuration::Source::device
                              ? QStringLiteral("Copying notes from the tablet…")
                              : QStringLiteral("Syncing with the reMarkable cloud…");
    run(title, [this](NoteService& service, const Progress& progress, const HandOver& handOver) {
        const SyncReport report = service.sync(recognitionProgress(progress));
        // A sync without an export leaves lastExport_ as it was.
        if (report.exportReport)
            handOver([this, exported = *report.exportReport] {
                lastExport_ = exported;
                emit lastExportChanged();
            });
    });
}

void AppModel::exportNow() {
    const auto folder = config_.resolvedExportPath();
    if (!folder) return;
    // Folder, format and core are copied now, on the GUI thread, so the job does not read config_
    // while the settings may change.
    run(QStringLiteral("Exporting notes…"), [this, core = seams_.core, folder = *folder, pdf = config_.exportPDF](
                                                NoteService& service, const Progress&, const HandOver& handOver) {
        const ExportReport report = core->exportNotes(service, folder, pdf);
        handOver([this, report] {
            lastExport_ = report;
            emit lastExportChanged();
        });
    });
}

// --- HTTP endpoint and timers ---

void AppModel::applyHTTP() {
    if (httpServer_) {
        httpServer_->stop();
        // The last reference may go here, and the server's destructor waits for open connections,
        // so that happens on the pool.
        background([server = std::move(httpServer_)] {});
    }
    setHTTP(false, -1);
    if (!config_.httpEnabled) return;
    // Takes the current service_, so after a settings change the new service has to be in place
    // before this call.
    std::shared_ptr<const mcp::MCPServer> server = mcp::makeServer(service_);
    auto http = std::make_shared<mcp::HTTPServer>(mcp::HTTPHandler(server, config_.httpToken));
    httpServer_ = http;
    // Brings any number into the range of a port: 70000 becomes 65535 and -5 becomes 0.
    const auto port = static_cast<uint16_t>(std::clamp<int64_t>(config_.httpPort, 0, 65535));
    // Queued, so several changes in a row leave earlier servers unstarted; startHTTP recognises
    // them by comparing with httpServer_.
    QMetaObject::invokeMethod(
        this, [this, http, port] { startHTTP(http, port); }, Qt::QueuedConnection);
}

void AppModel::startHTTP(std::shared_ptr<mcp::HTTPServer> server, uint16_t port) {
    if (server != httpServer_) return;  // replaced by a later change before it started
    try {
        const uint16_t bound = server->start(port);
        // Publishes the port actually bound, which differs from the wanted one when that is 0.
        setHTTP(true, bound);
    } catch (...) {
        setLastError(QStringLiteral("Port %1 is not available: %2")
                         .arg(port)
                         .arg(localizedDescription(std::current_exception())));
    }
}

void AppModel::scheduleSync() {
    syncTimer_.stop();
    // Zero or a negative number turns the timed sync off.
    if (config_.syncIntervalMinutes < 1) return;
    // A timer holds at most INT_MAX milliseconds (24.8 days); longer periods wait that long.
    const int64_t minuteMs = seams_.intervals.minute.count();
    // The minutes are limited before they are multiplied, so a huge setting cannot overflow. With
    // 60000 ms to the minute the limit is 35791 minutes, or 2147460000 ms. The lower bound of 1
    // prevents a division by zero.
    const int64_t limit = INT_MAX / std::max<int64_t>(minuteMs, 1);
    const int64_t interval = std::min(config_.syncIntervalMinutes, limit) * minuteMs;
    syncTimer_.start(std::chrono::milliseconds(std::min<int64_t>(interval, INT_MAX)));
}

bool AppModel::tabletNetworkPresent() const {
    return DeviceWatcher::isTabletNetwork(seams_.localAddresses());
}

void AppModel::tabletTick() {
    if (plugInPending_) return;  // one plug-in sync at a time
    const bool now = tabletNetworkPresent();
    // Only the change from absent to present starts a sync, not a tablet that simply stays
    // connected.
    if (now && !tabletWasConnected_ && config_.source == Configuration::Source::device && config_.syncOnConnect) {
        plugInPending_ = true;
        // The wait gives the connection time to come up. Ticks are ignored until it ends; the
        // tablet then counts as connected, and if it has been unplugged the next tick corrects
        // that.
        QTimer::singleShot(seams_.intervals.plugInWait, this, [this] {
            plugInPending_ = false;
            syncNow();
            tabletWasConnected_ = true;
        });
        return;
    }
    // Followed even when plug-in sync is off, so turning it on later does not trigger a sync for a
    // tablet already there.
    tabletWasConnected_ = now;
}

// --- Settings ---

void AppModel::update(const std::function<void(Configuration&)>& change) {
    // The change works on a copy, so an unchanged result ends here without saving or restarting
    // anything.
    Configuration copy = config_;
    change(copy);
    if (copy == config_) return;
    const bool rebuild = shapesService(config_, copy);
    try {
        // Saved before it is applied. If saving fails, the old settings, service and endpoint all
        // stay in use.
        seams_.saveConfiguration(copy);
    } catch (...) {
        setLastError(QStringLiteral("Could not save settings: ") + localizedDescription(std::current_exception()));
        return;
    }
    config_ = copy;
    emit configChanged();
    if (rebuild) {
        // Jobs already running keep the old service until they end.
        service_ = seams_.makeService(config_);
        refresh();
    }
    // Runs for every saved change, so even an unrelated setting restarts the endpoint and begins a
    // new sync period.
    applyHTTP();
    scheduleSync();
}

void AppModel::regenerateToken() {
    // Going through update saves the token and replaces the HTTP server with one that uses it.
    update([](Configuration& config) { config.httpToken = Configuration::newToken(); });
}

}  // namespace tavrin::app
