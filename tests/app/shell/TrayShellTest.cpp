// The tray shell under the offscreen platform, which has no tray: the panel is a normal window
// from launch on, "Sync Now" follows the running job, and the icon follows the activity.
#include "ModelHarness.h"
#include "app/shell/TrayShell.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using tavrin::app::AppModel;
using tavrin::app::TrayShell;

class TrayShellTest : public QObject {
    Q_OBJECT
private slots:
    void withoutATrayThePanelIsAWindow();
    void iconsFollowTheActivity();
};

void TrayShellTest::withoutATrayThePanelIsAWindow() {
    tavrin::test::ModelHarness harness;
    AppModel& model = harness.start();
    TrayShell shell(model);
    QVERIFY(!shell.hasTray());
    QVERIFY(shell.panel()->isVisible());
    QCOMPARE(shell.panel()->windowTitle(), QStringLiteral("Tavrin"));
    QPushButton* syncNow = nullptr;
    for (auto* button : shell.panel()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Sync Now")) syncNow = button;
    QVERIFY(syncNow);
    QVERIFY(!syncNow->isEnabled());  // the launch recognition runs
    const auto labels = shell.panel()->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [](QLabel* label) { return label->text() == QStringLiteral("Recognising handwriting…"); }));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60000);
    QVERIFY(syncNow->isEnabled());
    QTest::mouseClick(syncNow, Qt::LeftButton);
    QVERIFY(model.busy());  // the sync started
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60000);
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->isVisible() && label->text().startsWith(QStringLiteral("No source to sync from."));
    }));
    // What a user sees, kept in the build folder for anyone to look at.
    QVERIFY(shell.panel()->grab().save(QStringLiteral(TAVRIN_BINARY_DIR "/tests/app-panel.png")));
}

void TrayShellTest::iconsFollowTheActivity() {
    const QImage idle = TrayShell::iconFor(QString()).pixmap(22, 22).toImage();
    const QImage busy = TrayShell::iconFor(QStringLiteral("Exporting notes…")).pixmap(22, 22).toImage();
    QVERIFY(!idle.isNull() && !busy.isNull());  // the SVG icons load
    QVERIFY(idle != busy);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    TrayShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TrayShellTest.moc"
