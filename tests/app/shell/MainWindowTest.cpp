// The main window: its four tabs in order, the first one shown, its sizes, the tab factory,
// and closing that only hides it.
#include "ModelHarness.h"
#include "ShellTests.h"
#include "app/shell/MainWindow.h"

#include <QTabWidget>
#include <QTest>

using tavrin::app::MainWindow;
using tavrin::app::MainWindowTabs;
using tavrin::app::ShellActions;

// Each slot builds its own harness and window, so the two tests share no state and can run in
// either order.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void fourTabsAtTheDefaultSize();
    void theFactoryFillsTheTabs();
};

void MainWindowTest::fourTabsAtTheDefaultSize() {
    tavrin::test::ModelHarness harness;
    MainWindow window(harness.start(), ShellActions{});
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("Tavrin"));
    QStringList titles;
    for (int i = 0; i < window.tabs()->count(); ++i) titles << window.tabs()->tabText(i);
    QCOMPARE(titles, (QStringList{"Library", "Review", "Connect", "Settings"}));
    QCOMPARE(window.tabs()->currentIndex(), 0);
    for (int i = 0; i < window.tabs()->count(); ++i) QVERIFY(!window.tabs()->tabIcon(i).isNull());
    QCOMPARE(window.size(), QSize(1100, 720));
    QVERIFY(tavrin::test::saveScreenshot(&window, QStringLiteral("main")));
    // Asks for less than the minimum: 400 by 300 must come out as at least 860 by 560.
    window.resize(400, 300);
    QVERIFY(window.width() >= 860 && window.height() >= 560);
    window.close();
    QVERIFY(!window.isVisible());  // hidden, kept for the next opening
    // The harness owns the model and its temporary folder, so the test waits for running jobs to
    // end before both are destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!harness.model->busy(), 60000);
}

void MainWindowTest::theFactoryFillsTheTabs() {
    tavrin::test::ModelHarness harness;
    int setupOpened = 0;
    tavrin::app::AppModel* seen = nullptr;
    MainWindowTabs tabs;
    // The window calls this factory while it is being constructed, which is why `seen` and
    // `setupOpened` can be checked right after. The captures by reference hold because the locals
    // live as long as the window.
    tabs.settings = [&](tavrin::app::AppModel& model, const ShellActions& shell, QWidget* parent) -> QWidget* {
        seen = &model;
        // Calling the action here also proves that the factory receives a usable ShellActions, not
        // an empty one.
        shell.openSetup();  // what "Change Source…" does
        auto* view = new QLabel(QStringLiteral("settings view"), parent);
        view->setObjectName(QStringLiteral("settingsView"));
        return view;
    };
    MainWindow window(harness.start(), ShellActions{[&] { ++setupOpened; }}, tabs);
    QCOMPARE(seen, harness.model.get());
    QCOMPARE(setupOpened, 1);
    // Index 3 is the Settings tab, the last of the four.
    QCOMPARE(window.tabs()->widget(3)->objectName(), QStringLiteral("settingsView"));
    // Only `settings` was given a factory, so the Library tab falls back to a label that carries
    // its title.
    QCOMPARE(qobject_cast<QLabel*>(window.tabs()->widget(0))->text(), QStringLiteral("Library"));  // placeholder
    QTRY_VERIFY_WITH_TIMEOUT(!harness.model->busy(), 60000);
}

// Returns the exit code of QTest, which is 0 when every check passed.
int tavrin::test::runMainWindowTests(int argc, char** argv) {
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
