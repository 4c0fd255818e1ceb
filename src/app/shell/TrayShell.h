#pragma once
// The application's scenes over the one model: the tray icon, which follows the model's
// activity and opens the panel as a popup near it; the main window "Tavrin" and the window
// "Set Up Tavrin", one of each, opened on request and brought forward when open. Where the
// desktop has no tray the panel is a normal small window shown from launch on, so the
// application is never unreachable. Closing a window never quits.
#include "app/model/AppModel.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuPanel.h"
#include "app/shell/SetupWindow.h"
#include "app/shell/Updates.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

namespace tavrin::app {

class TrayShell : public QObject {
    Q_OBJECT
public:
    // `tabs` fills the main window; `setupSeams` reach the setup window (tests script them).
    TrayShell(AppModel& model, Updates& updates, MainWindowTabs tabs = MainWindow::defaultTabs(),
              SetupSeams setupSeams = {}, QObject* parent = nullptr);
    ~TrayShell() override;

    // The launch behaviour: the setup window opens when the model has no source.
    void launch();

    // The icon of the activity: the circling arrows while a job runs, else the pencil.
    static QIcon iconFor(const QString& activity);
    MenuPanel* panel() const { return panel_.get(); }
    bool hasTray() const { return tray_ != nullptr; }
    QSystemTrayIcon* tray() const { return tray_.get(); }
    // The open (or hidden) windows; null before their first opening.
    MainWindow* mainWindow() const { return main_.get(); }
    SetupWindow* setupWindow() const { return setup_.data(); }

public slots:
    // Shows the panel and brings it to the front (a second launch asks for this).
    void bringForward();
    // Opens the window, or brings the open one forward; there is never a second one.
    void openMain();
    void openSetup();

private:
    AppModel& model_;
    Updates& updates_;
    MainWindowTabs tabs_;
    SetupSeams setupSeams_;
    std::unique_ptr<MenuPanel> panel_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<MainWindow> main_;
    QPointer<SetupWindow> setup_;  // deletes itself on close: a new opening starts afresh

    void closePopup();
    void showActivity();
};

}  // namespace tavrin::app
