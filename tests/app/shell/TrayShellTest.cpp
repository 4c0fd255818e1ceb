// The tray shell under a platform without a tray (offscreen, or Xvfb with no tray host): the
// panel is a normal window from launch on, "Sync Now" follows the running job, the icon follows
// the activity, and the launch opens the setup window only without a source.
#include "ModelHarness.h"
#include "ShellTests.h"
#include "app/shell/TrayShell.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using tavrin::app::AppModel;
using tavrin::app::TrayShell;
using tavrin::app::Updates;
using tavrin::test::findText;

// These tests have no init() or cleanup(): each that needs a model builds its own harness and
// shell as locals and waits for the model before they go out of scope.
class TrayShellTest : public QObject {
    Q_OBJECT
private slots:
    void withoutATrayThePanelIsAWindow();
    void iconsFollowTheActivity();
    void launchOpensTheSetupWindowOnlyWithoutASource();
    void windowsOpenOnceAndCloseWithoutQuitting();
};

void TrayShellTest::withoutATrayThePanelIsAWindow() {
    // Locals are destroyed in reverse order, so the shell goes first, then the updates, and the
    // harness with the model last.
    tavrin::test::ModelHarness harness;
    AppModel& model = harness.start();
    Updates updates(std::nullopt);
    TrayShell shell(model, updates);
    shell.launch();
    QVERIFY(!shell.hasTray());
    QVERIFY(shell.panel()->isVisible());
    QCOMPARE(shell.panel()->windowTitle(), QStringLiteral("Tavrin"));
    // The panel is rebuilt on every change, so each look finds its widgets afresh.
    const auto syncNow = [&] { return findText<QPushButton>(shell.panel(), QStringLiteral("Sync Now")); };
    // Checked before use, because syncNow() gives null when no visible button has that text and
    // the next line calls through it.
    QVERIFY(syncNow());
    QVERIFY(!syncNow()->isEnabled());  // the launch recognition runs
    QVERIFY(findText<QLabel>(shell.panel(), QStringLiteral("Recognising handwriting…")));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60000);
    QVERIFY(syncNow()->isEnabled());
    QTest::mouseClick(syncNow(), Qt::LeftButton);
    // Busy right after the click, before any more events are processed, so the job is started
    // inside the click itself.
    QVERIFY(model.busy());  // the sync started
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60000);
    const auto labels = shell.panel()->findChildren<QLabel*>();
    // The harness sets no source here, so the sync ends with this message. Hidden labels are
    // passed over, because the user would not see them.
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->isVisible() && label->text().startsWith(QStringLiteral("No source to sync from."));
    }));
    QVERIFY(tavrin::test::saveScreenshot(shell.panel(), QStringLiteral("panel-error")));
}

void TrayShellTest::iconsFollowTheActivity() {
    // An empty activity text means idle. The icons are drawn to images of the same size so that
    // their pixels can be compared.
    const QImage idle = TrayShell::iconFor(QString()).pixmap(22, 22).toImage();
    const QImage busy = TrayShell::iconFor(QStringLiteral("Exporting notes…")).pixmap(22, 22).toImage();
    QVERIFY(!idle.isNull() && !busy.isNull());  // the SVG icons load
    QVERIFY(idle != busy);
}

void TrayShellTest::launchOpensTheSetupWindowOnlyWithoutASource() {
    // Every round has its own harness, model and shell, so the second launch knows nothing of the
    // first.
    for (const bool withSource : {false, true}) {
        tavrin::test::ModelHarness harness;
        if (withSource) harness.config.source = tavrin::Configuration::Source::cloud;
        AppModel& model = harness.start();
        Updates updates(std::nullopt);
        TrayShell shell(model, updates);
        shell.launch();
        // A setup window that does not exist and one that exists but is hidden both count as
        // closed.
        QCOMPARE(shell.setupWindow() != nullptr && shell.setupWindow()->isVisible(), !withSource);
        QVERIFY(!shell.mainWindow());  // the main window stays closed either way
        QCOMPARE(findText<QPushButton>(shell.panel(), withSource ? QStringLiteral("Connect Tablet or Cloud…")
                                                                 : QStringLiteral("Set Up Tavrin…")) != nullptr,
                 true);
        // The harness is destroyed at the end of each round, so its job must be finished by then.
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60000);
    }
}

void TrayShellTest::windowsOpenOnceAndCloseWithoutQuitting() {
    tavrin::test::ModelHarness harness;
    harness.config.source = tavrin::Configuration::Source::cloud;
    AppModel& model = harness.start();
    Updates updates(std::nullopt);
    TrayShell shell(model, updates);
    shell.launch();
    // Watches for the application starting to quit during the closes below. The count is compared
    // with zero at the end.
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);

    QTest::mouseClick(findText<QPushButton>(shell.panel(), QStringLiteral("Open Tavrin")), Qt::LeftButton);
    auto* main = shell.mainWindow();
    QVERIFY(main && main->isVisible());
    shell.openMain();
    QCOMPARE(shell.mainWindow(), main);  // brought forward, not a second one
    const auto windows = QApplication::topLevelWidgets();
    // Counts hidden windows too, so a second main window that was created but not shown would be
    // noticed.
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget* w) { return qobject_cast<tavrin::app::MainWindow*>(w) != nullptr; }),
             1);
    // The main window is hidden by closing and kept: the next opening must return the same object.
    // The setup window below is deleted instead.
    main->close();
    QVERIFY(!main->isVisible());
    shell.openMain();
    QCOMPARE(shell.mainWindow(), main);

    QTest::mouseClick(findText<QPushButton>(shell.panel(), QStringLiteral("Connect Tablet or Cloud…")), Qt::LeftButton);
    QPointer<tavrin::app::SetupWindow> setup = shell.setupWindow();
    QVERIFY(setup && setup->isVisible());
    // Moves off the first step, so that a reused window can be told from a fresh one, which starts
    // at choose.
    setup->goTo(tavrin::app::SetupWindow::Step::cloud);
    shell.openSetup();
    QCOMPARE(shell.setupWindow(), setup.data());
    QCOMPARE(setup->step(), tavrin::app::SetupWindow::Step::cloud);  // the open one, as it was
    setup->close();
    QTRY_VERIFY(!setup);  // closed windows start afresh at the next opening
    shell.openSetup();
    QCOMPARE(shell.setupWindow()->step(), tavrin::app::SetupWindow::Step::choose);
    shell.setupWindow()->goTo(tavrin::app::SetupWindow::Step::cloud);
    // Escape takes another path than close(), yet the next opening must start afresh in the same
    // way.
    QTest::keyClick(shell.setupWindow(), Qt::Key_Escape);  // hides the dialog
    shell.openSetup();
    QCOMPARE(shell.setupWindow()->step(), tavrin::app::SetupWindow::Step::choose);
    QCOMPARE(quitting.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60000);
}

int tavrin::test::runTrayShellTests(int argc, char** argv) {
    TrayShellTest test;
    return QTest::qExec(&test, argc, argv);
}

int main(int argc, char** argv) {
    // The platform must be chosen before QApplication is constructed, which reads it. A variable
    // that is unset or empty becomes "offscreen", and a value given from outside is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    // The tests close windows again and again, and the default would end the application after the
    // last one.
    QApplication::setQuitOnLastWindowClosed(false);
    // TAVRIN_SHELL_TESTS=Setup,Updates runs only the classes whose names hold one of the words.
    const QStringList only = qEnvironmentVariable("TAVRIN_SHELL_TESTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The classes run in this order. The match is by part of the name and respects case, so
    // "Window" would pick both SetupWindow and MainWindow, while "window" picks none.
    const std::pair<const char*, int (*)(int, char**)> classes[] = {{"TrayShell", tavrin::test::runTrayShellTests},
                                                                    {"MenuPanel", tavrin::test::runMenuPanelTests},
                                                                    {"SetupWindow", tavrin::test::runSetupWindowTests},
                                                                    {"MainWindow", tavrin::test::runMainWindowTests},
                                                                    {"Updates", tavrin::test::runUpdatesTests}};
    // Sums the results of the classes that ran, so the program exits with 0 when none of them had
    // a failure.
    int failed = 0;
    // An unset variable splits into an empty list, which runs everything. The name is copied into
    // the lambda under its own name because a structured binding could not be captured directly
    // before C++20.
    for (const auto& [name, run] : classes)
        if (only.isEmpty() || std::any_of(only.begin(), only.end(),
                                          [name = name](const QString& word) { return QString(name).contains(word); }))
            failed += run(argc, argv);
    return failed;
}

#include "TrayShellTest.moc"
