#pragma once
// The main window "Tavrin": a tab widget over the four main views, Library, Review, Connect and
// Settings, in that order. It opens at 1100 × 720 and cannot be made smaller than 860 × 560;
// closing it only hides it (the application lives on in the tray), and the shell keeps one.
//
// The tab factory: each tab's content comes from one function of `MainWindowTabs`, called
// once when the window is built, with the shared model, the shell's actions and the tab
// widget as parent. `MainWindow::defaultTabs()` is where the views are plugged in; a missing
// function gives the tab a placeholder.
#include "app/model/AppModel.h"

#include <QMainWindow>
#include <QString>
#include <functional>

class QTabWidget;

namespace tavrin::app {

// What a tab's view may ask of the shell beside the model.
struct ShellActions {
    std::function<void()> openSetup;  // opens (or brings forward) the window "Set Up Tavrin"
};

using TabFactory = std::function<QWidget*(AppModel& model, const ShellActions& shell, QWidget* parent)>;

struct MainWindowTabs {
    TabFactory library;   // "Library"
    TabFactory review;    // "Review"
    TabFactory connect;   // "Connect"
    TabFactory settings;  // "Settings"
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel& model, ShellActions shell, MainWindowTabs tabs = defaultTabs(), QWidget* parent = nullptr);

    // The views of the four tabs.
    static MainWindowTabs defaultTabs();
    QTabWidget* tabs() const { return tabs_; }

    static constexpr QSize defaultSize{1100, 720};
    static constexpr QSize minimumContentSize{860, 560};

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTabWidget* tabs_;
};

}  // namespace tavrin::app
