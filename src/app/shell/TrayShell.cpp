#include "app/shell/TrayShell.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// The icons are compiled into a static library, whose resource initialiser no code would
// otherwise reach: register them on first use.
static void registerIcons() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

namespace tavrin::app {

TrayShell::TrayShell(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    buildPanel(trayAvailable);
    if (trayAvailable) {
        tray_ = std::make_unique<QSystemTrayIcon>(iconFor(model_.activity()));
        tray_->setToolTip(QStringLiteral("Tavrin"));
        connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) bringForward();
        });
        tray_->show();
    } else {
        panel_->show();
    }
    connect(&model_, &AppModel::activityChanged, this, &TrayShell::showState);
    connect(&model_, &AppModel::lastErrorChanged, this, &TrayShell::showState);
    connect(&model_, &AppModel::busyChanged, this, &TrayShell::showState);
    showState();
}

TrayShell::~TrayShell() = default;

QIcon TrayShell::iconFor(const QString& activity) {
    registerIcons();
    return QIcon(activity.isNull() ? QStringLiteral(":/icons/idle.svg") : QStringLiteral(":/icons/busy.svg"));
}

void TrayShell::buildPanel(bool popup) {
    panel_ = std::make_unique<QWidget>(nullptr, popup ? Qt::Popup : Qt::Window);
    panel_->setWindowTitle(QStringLiteral("Tavrin"));
    panel_->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(panel_.get());
    activity_ = new QLabel(panel_.get());
    error_ = new QLabel(panel_.get());
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    error_->setWordWrap(true);
    syncNow_ = new QPushButton(QStringLiteral("Sync Now"), panel_.get());
    auto* quit = new QPushButton(QStringLiteral("Quit Tavrin"), panel_.get());
    layout->addWidget(activity_);
    layout->addWidget(error_);
    layout->addWidget(syncNow_);
    layout->addWidget(quit);
    connect(syncNow_, &QPushButton::clicked, &model_, &AppModel::syncNow);
    connect(quit, &QPushButton::clicked, qApp, &QApplication::quit);
}

void TrayShell::showState() {
    if (tray_) tray_->setIcon(iconFor(model_.activity()));
    activity_->setText(model_.activity().isNull() ? QStringLiteral("Idle") : model_.activity());
    error_->setText(model_.lastError());
    error_->setVisible(!model_.lastError().isEmpty());
    syncNow_->setEnabled(!model_.busy());
    panel_->adjustSize();  // room for a wrapped error line
}

void TrayShell::bringForward() {
    if (tray_) {
        // A popup near the pointer, which is on the tray icon after a click.
        panel_->adjustSize();
        QPoint place = QCursor::pos() - QPoint(panel_->width() / 2, 0);
        if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
            const QRect area = screen->availableGeometry();
            place.setX(std::clamp(place.x(), area.left(), area.right() - panel_->width()));
            place.setY(std::clamp(place.y(), area.top(), area.bottom() - panel_->height()));
        }
        panel_->move(place);
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

}  // namespace tavrin::app
