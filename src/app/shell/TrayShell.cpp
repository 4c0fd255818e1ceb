/*
 * Builds the tray icon and the panel over the shared model, and opens the main and setup windows
 * on request. The panel's actions come back here as callbacks, which go to the model or the
 * updater, open a window or quit. Whether `tray_` is null decides how the panel behaves: as a
 * popup that is hidden and placed anew, or as a standing window that stays up.
 */
#include "app/shell/TrayShell.h"

#include "app/shell/Icons.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <algorithm>

namespace tavrin::app {

namespace {

void bringToFront(QWidget* window) {
    window->show();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

}  // namespace

TrayShell::TrayShell(AppModel& model, Updates& updates, MainWindowTabs tabs, SetupSeams setupSeams, QObject* parent)
    : QObject(parent), model_(model), updates_(updates), tabs_(std::move(tabs)), setupSeams_(std::move(setupSeams)) {
    // Asked once: without a tray at this moment `tray_` stays null for the life of the object.
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    PanelActions actions;
    actions.syncNow = [this] { model_.syncNow(); };
    actions.showExport = [this] {
        closePopup();
        model_.showExportInFileManager();
    };
    actions.openMain = [this] { openMain(); };
    actions.openSetup = [this] { openSetup(); };
    actions.checkForUpdates = [this] {
        closePopup();
        updates_.checkForUpdates(main_ && main_->isVisible() ? main_.get() : nullptr);
    };
    actions.quit = [] { QCoreApplication::quit(); };
    panel_ = std::make_unique<MenuPanel>(model_, updates_, std::move(actions), trayAvailable);
    if (trayAvailable) {
        tray_ = std::make_unique<QSystemTrayIcon>(iconFor(model_.activity()));
        tray_->setToolTip(QStringLiteral("Tavrin"));
        connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) bringForward();
        });
        tray_->show();
    }
    connect(&model_, &AppModel::activityChanged, this, &TrayShell::showActivity);
}

// The setup window has no parent and QPointer owns nothing, so it is deleted here; if it has
// already deleted itself the pointer is null and this does nothing.
TrayShell::~TrayShell() {
    delete setup_.data();
}

void TrayShell::launch() {
    if (!tray_) panel_->show();
    if (!model_.config().source) openSetup();
}

QIcon TrayShell::iconFor(const QString& activity) {
    return Icons::forActivity(activity);
}

void TrayShell::showActivity() {
    if (tray_) tray_->setIcon(iconFor(model_.activity()));
}

void TrayShell::closePopup() {
    if (tray_) panel_->hide();
}

void TrayShell::bringForward() {
    if (tray_) {
        // A popup beside the tray icon (or the pointer, where the tray hides the icon's place):
        // under it for a tray at the top, above it for one at the bottom; kept on screen.
        panel_->adjustSize();
        const QRect icon = tray_->geometry();
        const QRect anchor = icon.isValid() && !icon.isEmpty() ? icon : QRect(QCursor::pos(), QSize(1, 1));
        // Centred on the anchor: with its centre at x 1800 and a panel 300 wide, x is 1650; on a
        // screen spanning 0 to 1919 the clamp below pulls it back to 1619.
        QPoint place(anchor.center().x() - panel_->width() / 2, anchor.bottom() + 1);
        if (const QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
            const QRect area = screen->availableGeometry();
            if (anchor.center().y() > area.center().y()) place.setY(anchor.top() - panel_->height());
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp forbids, when the panel is larger than the screen.
            place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - panel_->width())));
            place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - panel_->height())));
        }
        panel_->move(place);
    }
    bringToFront(panel_.get());
}

void TrayShell::openMain() {
    closePopup();
    if (!main_) main_ = std::make_unique<MainWindow>(model_, ShellActions{[this] { openSetup(); }}, tabs_);
    bringToFront(main_.get());
}

void TrayShell::openSetup() {
    closePopup();
    if (setup_ && !setup_->isVisible()) {
        // Dismissed with Escape, which only hides a dialog: the next opening starts afresh too.
        setup_->deleteLater();
        // The deletion waits for the event loop, so the pointer is cleared now for the block below
        // to build a new window at once.
        setup_ = nullptr;
    }
    if (!setup_) {
        setup_ = new SetupWindow(model_, setupSeams_);
        setup_->setAttribute(Qt::WA_DeleteOnClose);
    }
    bringToFront(setup_.data());
}

}  // namespace tavrin::app
