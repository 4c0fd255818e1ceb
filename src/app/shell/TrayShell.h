#pragma once
// The application's presence on the desktop: a tray icon that follows the model's activity and
// opens the panel, or, where the desktop has no tray, the panel as a normal small window from
// launch on, so the application is never unreachable. The panel's rows come with the panel's
// own view; until then it shows the activity, the error line, "Sync Now" and "Quit Tavrin".
#include "app/model/AppModel.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace tavrin::app {

class TrayShell : public QObject {
    Q_OBJECT
public:
    explicit TrayShell(AppModel& model, QObject* parent = nullptr);
    ~TrayShell() override;

    // The icon of the activity: the circling arrows while a job runs, else the pencil.
    static QIcon iconFor(const QString& activity);
    QWidget* panel() const { return panel_.get(); }
    bool hasTray() const { return tray_ != nullptr; }

public slots:
    // Shows the panel and brings it to the front.
    void bringForward();

private:
    AppModel& model_;
    std::unique_ptr<QWidget> panel_;
    QLabel* activity_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* syncNow_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> tray_;

    void buildPanel(bool popup);
    void showState();
};

}  // namespace tavrin::app
