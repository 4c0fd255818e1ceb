// TavrinApp: the tray application over one AppModel for the whole run. It takes no options of
// its own beyond Qt's. A second launch for the same home folder brings the first one forward
// and exits.
#include "app/model/AppModel.h"
#include "app/model/SingleInstance.h"
#include "app/shell/TrayShell.h"
#include "app/shell/Updates.h"
#include "core/config/Configuration.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrin"));
    QApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tavrin"));
    QApplication::setQuitOnLastWindowClosed(false);  // closing a window never quits

    tavrin::app::SingleInstance instance(tavrin::Configuration::home());
    if (!instance.claim()) return 0;

    tavrin::app::Updates& updates = tavrin::app::Updates::shared();  // decided once, before any window
    tavrin::app::AppModel model;
    tavrin::app::TrayShell shell(model, updates);
    QObject::connect(&instance, &tavrin::app::SingleInstance::activationRequested, &shell,
                     &tavrin::app::TrayShell::bringForward);
    shell.launch();
    // Quitting waits a bounded time for a running job's current step; every store writes
    // atomically, so nothing is left half-written when the process ends under a longer one.
    bool workEnded = true;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &model,
                     [&] { workEnded = model.shutdown(tavrin::app::AppModel::quitWait); });
    const int status = QApplication::exec();
    if (!workEnded) std::_Exit(status);  // work still running must not meet the exit's destructors
    return status;
}
