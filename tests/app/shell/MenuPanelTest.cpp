// The panel's rows for each state worth telling apart, drawn from a state record, and once over
// a real model whose HTTP endpoint cannot start.
#include "ModelHarness.h"
#include "ShellTests.h"
#include "app/shell/MenuPanel.h"

#include <unicode/locid.h>

#include <QTcpServer>
#include <QTest>
#include <chrono>

using tavrin::app::MenuPanel;
using tavrin::app::PanelActions;
using tavrin::app::PanelState;
using tavrin::app::Updates;
using tavrin::test::findText;
using namespace std::chrono_literals;

// Lets a PanelState travel in a QVariant, which the data table's column and QFETCH need. The macro
// has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(tavrin::app::PanelState)

namespace {

// Finds the value label by its object name, "value:" plus the row's label. A missing row gives a
// marker text, so a table entry can expect absence and tell it from a blank value.
QString valueOf(const QWidget* panel, const QString& label) {
    auto* value = panel->findChild<QLabel*>(QStringLiteral("value:") + label);
    return value ? value->text() : QStringLiteral("<no row>");
}

// The notebook count is fixed at 12, which the table expects as "Notebooks=12". Leaving out
// lastSync describes a library that has never synced.
tavrin::LibraryStatus status(int64_t inked, int64_t pending, std::optional<tavrin::Date> lastSync = std::nullopt) {
    tavrin::LibraryStatus status;
    status.notebooks = 12;
    status.pagesWithInk = inked;
    status.pendingPages = pending;
    status.lastSync = lastSync;
    return status;
}

}  // namespace

// The table slot and rowsFollowTheState work as a pair: QTest calls the second once for each row
// of the first. The other slots check the phrases, the buttons and a real endpoint failure.
class MenuPanelTest : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this once before the other slots. The default locale is process-wide, so without
    // it the expected phrases would depend on the machine's language.
    void initTestCase() {
        UErrorCode error = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale::getUS(), error);  // the phrases below are English
    }
    void rowsFollowTheState_data();
    void rowsFollowTheState();
    void lastSyncIsARelativePhrase();
    void buttonsCallTheirActions();
    void aTakenPortReadsOffWithTheErrorLine();
};

// Each row pairs a state with the lines it must produce. A row lists only what its state is about,
// so details left out are not checked.
void MenuPanelTest::rowsFollowTheState_data() {
    QTest::addColumn<PanelState>("state");
    QTest::addColumn<QStringList>("expected");  // "label=value", "+text" present, "-text" absent
    const auto now = std::chrono::system_clock::now();
    // A default state has no status and no export report, so those rows are missing altogether
    // instead of showing zeros. With no source set, the setup button takes the place of the
    // connect button.
    PanelState none;
    QTest::newRow("no status yet") << none
                                   << QStringList{"Notebooks=<no row>",  "Pages recognised=<no row>",
                                                  "Last sync=<no row>",  "Last export=<no row>",
                                                  "HTTP endpoint=off",   "-Show Exported Notes in the File Manager",
                                                  "+Set Up Tavrin…",     "-Connect Tablet or Cloud…",
                                                  "-Check for Updates…", "+Quit Tavrin"};
    PanelState neverSynced;
    // Recognised pages are the inked ones minus the pending ones: 40 - 3 = 37.
    neverSynced.status = status(40, 3);
    QTest::newRow("never synced, 37 of 40")
        << neverSynced << QStringList{"Notebooks=12", "Pages recognised=37 of 40", "Last sync=never"};
    PanelState empty;
    // Zero inked pages must still give "0 of 0". The sync time lies two hours before the table is
    // built; the short delay until rendering does not change the phrase.
    empty.status = status(0, 0, now - 2h);
    QTest::newRow("no ink") << empty << QStringList{"Pages recognised=0 of 0", "Last sync=2 hours ago"};
    PanelState nothingWritten;
    // An empty report is not the same as no report: the row appears and counts 0 files. The button
    // for the exported notes depends on exportFolderSet, not on the count.
    nothingWritten.lastExport = tavrin::ExportReport{};
    nothingWritten.exportFolderSet = true;
    QTest::newRow("0 files updated") << nothingWritten
                                     << QStringList{"Last export=0 files updated",
                                                    "+Show Exported Notes in the File Manager"};
    PanelState oneWritten;
    oneWritten.lastExport = tavrin::ExportReport{};
    // One file still reads "files", as the wording does not change with the count.
    oneWritten.lastExport->written = {"Work/Plan.pdf"};
    QTest::newRow("1 files updated") << oneWritten << QStringList{"Last export=1 files updated"};
    PanelState httpOn;
    httpOn.httpRunning = true;
    httpOn.httpPort = 8787;
    // sourceSet swaps the two buttons: connect appears and setup goes, the reverse of the first
    // row.
    httpOn.sourceSet = true;
    QTest::newRow("HTTP on, source set") << httpOn
                                         << QStringList{"HTTP endpoint=on :8787", "+Connect Tablet or Cloud…",
                                                        "-Set Up Tavrin…"};
    PanelState running;
    running.activity = QStringLiteral("Syncing notes…");
    running.lastError = QStringLiteral("The tablet did not answer.");
    running.updatesOffered = true;
    QTest::newRow("a job runs, an error, updates offered")
        << running << QStringList{"+Syncing notes…", "+The tablet did not answer.", "+Check for Updates…"};
}

void MenuPanelTest::rowsFollowTheState() {
    QFETCH(PanelState, state);
    QFETCH(QStringList, expected);
    tavrin::test::ModelHarness harness;
    Updates updates(std::nullopt);
    MenuPanel panel(harness.start(), updates, PanelActions{}, false);
    QTRY_VERIFY_WITH_TIMEOUT(!harness.model->busy(), 60000);  // the model redraws nothing more
    panel.show();
    // Draws the table's state over whatever the panel took from the model. This has to follow the
    // wait above, or a late model change could replace it before the checks.
    panel.render(state, std::chrono::system_clock::now());
    for (const QString& line : expected) {
        if (line.startsWith(QLatin1Char('+')) || line.startsWith(QLatin1Char('-'))) {
            const QString text = line.mid(1);
            // The text may sit on a button or a label, since the activity and error lines are
            // checked the same way as the buttons.
            const bool present = findText<QPushButton>(&panel, text) || findText<QLabel>(&panel, text);
            // One comparison serves both signs: "+" needs the text found, "-" needs it missing.
            QVERIFY2(present == line.startsWith(QLatin1Char('+')), qPrintable(line));
        } else {
            const auto parts = line.split(QLatin1Char('='));
            QCOMPARE(valueOf(&panel, parts[0]), parts[1]);
        }
    }
    auto* syncNow = findText<QPushButton>(&panel, QStringLiteral("Sync Now"));
    QVERIFY(syncNow);
    // The test is for a null string, not an empty one: a state whose activity was never assigned
    // counts as idle.
    QCOMPARE(syncNow->isEnabled(), state.activity.isNull());  // a running job disables "Sync Now"
    QVERIFY(findText<QPushButton>(&panel, QStringLiteral("Open Tavrin"))->isEnabled());
    QCOMPARE(panel.width(), 300);
    if (QString(QTest::currentDataTag()).startsWith(QStringLiteral("a job runs")))
        QVERIFY(tavrin::test::saveScreenshot(&panel, QStringLiteral("panel-busy")));
    if (QString(QTest::currentDataTag()).startsWith(QStringLiteral("never synced")))
        QVERIFY(tavrin::test::saveScreenshot(&panel, QStringLiteral("panel")));
}

// Passes the same `now` on both sides, so the distances are exact and no clock drift can shift a
// phrase. 26 hours already reads "yesterday", while 72 hours is counted in days.
void MenuPanelTest::lastSyncIsARelativePhrase() {
    const auto now = std::chrono::system_clock::now();
    QCOMPARE(MenuPanel::relativePhrase(now - 5min, now), QStringLiteral("5 minutes ago"));
    QCOMPARE(MenuPanel::relativePhrase(now - 26h, now), QStringLiteral("yesterday"));
    QCOMPARE(MenuPanel::relativePhrase(now - 3 * 24h, now), QStringLiteral("3 days ago"));
    QCOMPARE(MenuPanel::relativePhrase(now, now), QStringLiteral("now"));
}

void MenuPanelTest::buttonsCallTheirActions() {
    tavrin::test::ModelHarness harness;
    QStringList called;
    PanelActions actions;
    actions.syncNow = [&] { called << "sync"; };
    actions.showExport = [&] { called << "export"; };
    actions.openMain = [&] { called << "main"; };
    actions.openSetup = [&] { called << "setup"; };
    actions.checkForUpdates = [&] { called << "updates"; };
    actions.quit = [&] { called << "quit"; };
    // The panel offers the update button only when there is an update source, so this test needs
    // one, unlike the tests that pass nullopt.
    Updates updates(tavrin::app::UpdateSource{"https://127.0.0.1/feed.json", ""});
    MenuPanel panel(harness.start(), updates, actions, false);
    QTRY_VERIFY_WITH_TIMEOUT(!harness.model->busy(), 60000);
    // Starts from the real model's state and sets only the export folder flag, without which the
    // button for the exported notes would not be there to click.
    PanelState state = PanelState::of(*harness.model, updates);
    state.exportFolderSet = true;
    panel.show();
    panel.render(state, std::chrono::system_clock::now());
    // The titles go through fromUtf8 because some end in a non-ASCII ellipsis.
    for (const char* title : {"Sync Now", "Show Exported Notes in the File Manager", "Open Tavrin", "Set Up Tavrin…",
                              "Check for Updates…", "Quit Tavrin"})
        QTest::mouseClick(findText<QPushButton>(&panel, QString::fromUtf8(title)), Qt::LeftButton);
    // Comparing the whole list shows that each button called its own action, exactly once and in
    // click order.
    QCOMPARE(called, (QStringList{"sync", "export", "main", "setup", "updates", "quit"}));
}

void MenuPanelTest::aTakenPortReadsOffWithTheErrorLine() {
    QTcpServer taken;
    // Port 0 makes the system pick a free port. The server keeps it for the whole test, so the
    // endpoint cannot bind the same one.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    tavrin::test::ModelHarness harness;
    Updates updates(std::nullopt);
    MenuPanel panel(harness.start(), updates, PanelActions{}, false);
    panel.show();
    QTRY_VERIFY_WITH_TIMEOUT(!harness.model->busy(), 60000);
    // Turns the endpoint on only once the model is idle, so the error awaited below comes from
    // this change.
    harness.model->update([port = taken.serverPort()](tavrin::Configuration& c) {
        c.httpEnabled = true;
        c.httpPort = port;
    });
    // The failure may arrive later through the event loop, so the check is repeated until the
    // error appears or the wait runs out.
    QTRY_VERIFY(!harness.model->lastError().isEmpty());
    // Nothing calls render() here: the panel has to pick up the model's change by itself. The
    // endpoint is enabled in the settings yet reads "off", because the row shows whether it runs.
    QCOMPARE(valueOf(&panel, QStringLiteral("HTTP endpoint")), QStringLiteral("off"));
    auto* error = panel.findChild<QLabel*>(QStringLiteral("lastError"));
    QVERIFY(error);
    QCOMPARE(error->text(), harness.model->lastError());
    // The panel is only 300 pixels wide, so a longer message has to wrap to stay readable.
    QVERIFY(error->wordWrap());
}

int tavrin::test::runMenuPanelTests(int argc, char** argv) {
    MenuPanelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MenuPanelTest.moc"
