/*
 * Builds the tabbed main window once, in the constructor, and keeps it when the user closes it.
 * Each tab's content comes from a factory in MainWindowTabs, which defaultTabs() fills with the
 * real views. The constructor calls the factories in table order, hands each the same model by
 * reference and adds an icon and a title.
 */
#include "app/shell/MainWindow.h"

#include "app/shell/Icons.h"
#include "app/views/ConnectView.h"
#include "app/views/LibraryView.h"
#include "app/views/ReviewView.h"
#include "app/views/SettingsView.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavrin::app {

namespace {

QWidget* placeholder(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

MainWindowTabs MainWindow::defaultTabs() {
    MainWindowTabs tabs;
    tabs.library = [](AppModel& model, const ShellActions&, QWidget* parent) { return new LibraryView(model, parent); };
    tabs.review = [](AppModel& model, const ShellActions&, QWidget* parent) { return new ReviewView(model, parent); };
    tabs.connect = [](AppModel& model, const ShellActions&, QWidget* parent) { return new ConnectView(model, parent); };
    // Only this view is given a shell action. `shell` refers to the constructor's parameter, which
    // is gone once the window is built, so a view may keep a copy of the function but not the
    // reference.
    tabs.settings = [](AppModel& model, const ShellActions& shell, QWidget* parent) {
        return new SettingsView(model, shell.openSetup, parent);
    };
    return tabs;
}

MainWindow::MainWindow(AppModel& model, ShellActions shell, MainWindowTabs tabs, QWidget* parent)
    : QMainWindow(parent), tabs_(new QTabWidget) {
    setWindowTitle(QStringLiteral("Tavrin"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavrin.svg")));
    setObjectName(QStringLiteral("main"));
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(tabs_);
    // The minimum is set on the content, which includes the 4-pixel top margin, and not on the
    // window itself.
    content->setMinimumSize(minimumContentSize);
    setCentralWidget(content);

    const struct {
        // A reference saves copying each std::function; `tabs` lives until the constructor ends,
        // longer than this table.
        const TabFactory& make;
        const char* title;
        const char* symbol;
    } entries[] = {{tabs.library, "Library", "books.vertical"},
                   {tabs.review, "Review", "checklist"},
                   {tabs.connect, "Connect", "point.3.connected.trianglepath.dotted"},
                   {tabs.settings, "Settings", "gearshape"}};
    for (const auto& entry : entries) {
        const QString title = QString::fromLatin1(entry.title);
        // Calling an empty std::function would throw, so a missing factory is caught here and the
        // tab still gets its place.
        QWidget* view = entry.make ? entry.make(model, shell, tabs_) : placeholder(title, tabs_);
        tabs_->addTab(view, Icons::symbol(QString::fromLatin1(entry.symbol)), title);
    }
    tabs_->setCurrentIndex(0);
    resize(defaultSize);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    hide();  // the window is kept for the next "Open Tavrin"; the application keeps running
    // Without this, Qt would go on to treat the window as closed.
    event->ignore();
}

}  // namespace tavrin::app
