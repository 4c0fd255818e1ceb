#pragma once
// The tray application's one observable model: the settings, the note service built from
// them, the HTTP endpoint, the periodic sync and tablet-watch timers, and the runner of the
// background jobs (recognition, sync, export, AI re-reading), one at a time, off the GUI
// thread. It lives on the GUI thread; every published field is a property with a change
// signal, and views only read properties and call operations.
#include "app/model/AppSeams.h"
#include "core/config/Configuration.h"
#include "core/learning/Learning.h"
#include "core/library/Notebook.h"
#include "core/notes/PageText.h"
#include "core/notes/Reports.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QThreadPool;

namespace tavrin::mcp {
class HTTPServer;
}

namespace tavrin::app {

// An AI re-reading that listed the page as failed; what() is that failure line.
class AppFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavrin::Configuration config READ config NOTIFY configChanged)
    Q_PROPERTY(std::optional<tavrin::LibraryStatus> status READ status NOTIFY statusChanged)
    Q_PROPERTY(std::vector<tavrin::Notebook> notebooks READ notebooks NOTIFY notebooksChanged)
    Q_PROPERTY(QString activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool httpRunning READ httpRunning NOTIFY httpRunningChanged)
    Q_PROPERTY(int httpPort READ httpPort NOTIFY httpPortChanged)
    Q_PROPERTY(std::optional<tavrin::ExportReport> lastExport READ lastExport NOTIFY lastExportChanged)
    Q_PROPERTY(DeviceState deviceState READ deviceState NOTIFY deviceStateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QStringList aiModels READ aiModels NOTIFY aiModelsChanged)
    Q_PROPERTY(QString aiKeySource READ aiKeySource NOTIFY aiKeySourceChanged)
    Q_PROPERTY(std::optional<tavrin::LearningReport> learning READ learning NOTIFY learningChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    enum class DeviceState { checking, unreachable, needsPassword, paired };
    Q_ENUM(DeviceState)

    // A job: runs off the GUI thread with the service it started with; `progress` publishes a
    // new activity text; `handOver` queues a GUI-thread step applied after the job has ended.
    using Progress = std::function<void(const QString&)>;
    using HandOver = std::function<void(std::function<void()>)>;
    using Job = std::function<void(NoteService&, const Progress&, const HandOver&)>;
    // A page change: runs off the GUI thread, may throw, returns the changed page.
    using PageChange = std::function<PageText(NoteService&)>;

    // Start-up in the order of the application model: lists, HTTP, timers, recognition.
    explicit AppModel(AppSeams seams = {}, QObject* parent = nullptr);
    // Waits at most `quitWait` for background work (see shutdown).
    ~AppModel() override;

    const Configuration& config() const { return config_; }
    const std::optional<LibraryStatus>& status() const { return status_; }
    const std::vector<Notebook>& notebooks() const { return notebooks_; }
    // Null strings stand for none.
    const QString& activity() const { return activity_; }
    const QString& lastError() const { return lastError_; }
    const QString& notice() const { return notice_; }
    const QString& aiKeySource() const { return aiKeySource_; }
    bool httpRunning() const { return httpRunning_; }
    // The port the endpoint actually listens on; -1 while it does not.
    int httpPort() const { return httpPort_; }
    const std::optional<ExportReport>& lastExport() const { return lastExport_; }
    DeviceState deviceState() const { return deviceState_; }
    const QStringList& aiModels() const { return aiModels_; }
    const std::optional<LearningReport>& learning() const { return learning_; }
    bool busy() const { return busy_; }
    const std::shared_ptr<NoteService>& service() const { return service_; }
    const std::filesystem::path& tavrinPath() const { return tavrinPath_; }
    bool tabletWasConnected() const { return tabletWasConnected_; }
    bool syncTimerActive() const { return syncTimer_.isActive(); }
    std::chrono::milliseconds syncTimerInterval() const { return syncTimer_.intervalAsDuration(); }
    // Milliseconds to the next periodic sync; -1 without one.
    int syncTimerRemaining() const { return syncTimer_.remainingTime(); }

    // --- The lists and the jobs ---
    void refresh();
    void syncNow();
    void indexInBackground();
    void exportNow();
    // The job runner: drops the request while a job runs.
    void run(const QString& title, Job job);

    // --- Settings ---
    // Applies a change to a copy; an equal copy does nothing. The copy is saved first: a
    // failed save leaves the settings as they were and says so in lastError.
    void update(const std::function<void(Configuration&)>& change);
    void regenerateToken();

    // --- Tablet and cloud ---
    void checkDevice();
    // `done` gets none on success, else the text to show, on the GUI thread.
    void connectDevice(const std::optional<std::string>& password, std::function<void(std::optional<QString>)> done);
    bool rmapiFound() const;
    void connectCloud(const std::optional<std::string>& code, std::function<void(std::optional<QString>)> done);

    // --- Pages, keys, vocabulary, clipboard, folders ---
    // `done` gets the page, or none after a failure shown in lastError, on the GUI thread.
    void changePage(PageChange change, std::function<void(std::optional<PageText>)> done);
    void readAgain(const std::string& notebook, int64_t page, std::function<void(std::optional<PageText>)> done);
    void autoCorrectAll();
    void refreshAI();
    void fetchModels();
    void storeKey(const std::string& key);
    void removeKey();
    void addWord(const std::string& word);
    void removeWord(const std::string& word);
    void copy(const QString& text);
    void installInClaudeDesktop();
    void chooseLibrary();
    void chooseExportFolder();
    void showExportInFileManager();

    // Stops the timers and the endpoint and waits at most `wait` for the background work's
    // current step; true when it all ended. Work still running then is left to the process's
    // end (every store writes atomically) and can no longer reach the model.
    bool shutdown(std::chrono::milliseconds wait);
    static constexpr std::chrono::milliseconds quitWait{10000};

signals:
    void configChanged();
    void statusChanged();
    void notebooksChanged();
    void activityChanged();
    void lastErrorChanged();
    void httpRunningChanged();
    void httpPortChanged();
    void lastExportChanged();
    void deviceStateChanged();
    void noticeChanged();
    void aiModelsChanged();
    void aiKeySourceChanged();
    void learningChanged();
    void busyChanged();

private:
    struct Gate;  // lets background work reach the model only while it lives

    AppSeams seams_;
    Configuration config_;
    std::optional<LibraryStatus> status_;
    std::vector<Notebook> notebooks_;
    QString activity_;
    QString lastError_;
    bool httpRunning_ = false;
    int httpPort_ = -1;
    std::shared_ptr<NoteService> service_;
    std::shared_ptr<mcp::HTTPServer> httpServer_;
    QTimer syncTimer_;
    QTimer plugTimer_;
    bool tabletWasConnected_ = false;
    bool plugInPending_ = false;
    std::optional<ExportReport> lastExport_;
    bool busy_ = false;
    std::filesystem::path tavrinPath_;
    DeviceState deviceState_ = DeviceState::checking;
    QString notice_;
    QStringList aiModels_;
    QString aiKeySource_;
    std::optional<LearningReport> learning_;
    QThreadPool* pool_;  // owned; left behind on purpose when work outlives shutdown()
    std::shared_ptr<Gate> gate_;
    bool shutDown_ = false;

    // Runs `work` off the GUI thread.
    void background(std::function<void()> work);
    // Queues `step` on the GUI thread, unless the model is gone; background work captures the
    // gate, never reads the model.
    static void post(const std::shared_ptr<Gate>& gate, std::function<void()> step);

    void applyHTTP();
    void startHTTP(std::shared_ptr<mcp::HTTPServer> server, uint16_t port);
    void scheduleSync();
    void tabletTick();
    bool tabletNetworkPresent() const;
    void refreshWith(std::shared_ptr<NoteService> service);
    CoreCalls& core() const { return *seams_.core; }

    void setActivity(const QString& text);
    void setLastError(const QString& text);
    void setNotice(const QString& text);
    void setBusy(bool busy);
    void setDeviceState(DeviceState state);
    void setHTTP(bool running, int port);
};

// The text shown for a failure: its own description.
QString errorText(const std::exception_ptr& failure);
// The system's description of a file or system error, else the failure's own.
QString localizedDescription(const std::exception_ptr& failure);

}  // namespace tavrin::app
