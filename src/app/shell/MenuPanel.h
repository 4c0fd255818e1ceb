#pragma once
// The panel under the tray icon: a summary of the library, the last export, the HTTP endpoint
// and the running job, and the application's global actions. It keeps no state of its own and
// is rebuilt from the model whenever one of the fields it reads changes, and each time it shows.
#include "app/model/AppModel.h"
#include "app/shell/Updates.h"
#include "core/util/Date.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace tavrin::app {

// What the panel shows, read from the model.
struct PanelState {
    std::optional<LibraryStatus> status;
    std::optional<ExportReport> lastExport;
    bool exportFolderSet = false;
    bool sourceSet = false;
    bool httpRunning = false;
    int httpPort = -1;  // the port listened on
    QString activity;   // null: no job
    QString lastError;  // null: none
    bool updatesOffered = false;

    static PanelState of(const AppModel& model, const Updates& updates);
};

// The panel's actions, each wired to the model or the shell.
struct PanelActions {
    std::function<void()> syncNow;
    std::function<void()> showExport;
    std::function<void()> openMain;
    std::function<void()> openSetup;
    std::function<void()> checkForUpdates;
    std::function<void()> quit;
};

class MenuPanel : public QWidget {
    Q_OBJECT
public:
    // A popup panel (`popup`) closes when it loses focus; otherwise it is a normal small window.
    MenuPanel(AppModel& model, Updates& updates, PanelActions actions, bool popup, QWidget* parent = nullptr);

    // Redraws from `state` with "Last sync" relative to `now`.
    void render(const PanelState& state, Date now);
    // Redraws from the model, now.
    void refresh();

    // "Last sync" as a relative phrase in the user's language ("5 minutes ago", "yesterday").
    static QString relativePhrase(Date then, Date now);

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    Updates& updates_;
    PanelActions actions_;
    QWidget* body_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
};

}  // namespace tavrin::app
