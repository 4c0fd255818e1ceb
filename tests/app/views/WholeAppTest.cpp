// The whole application on a real display (run under Xvfb): the main window with its four
// views over one model, as a user goes through it: search, open a notebook, open a page in the
// viewer, correct the page there, and find the correction with `tavrin read` afterwards (the
// command-line program and the application share the library and the home folder).
#include "ViewHarness.h"
#include "app/shell/MainWindow.h"
#include "app/views/LibraryView.h"
#include "app/views/NotebookView.h"
#include "app/views/PageRow.h"
#include "app/views/PageTextEditor.h"
#include "app/views/PageViewer.h"
#include "support/ProgramRun.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using namespace tavrin::app;

class WholeAppTest : public QObject {
    Q_OBJECT

private slots:
    void searchOpenCorrectAndRead() {
        tavrin::test::ViewHarness harness;
        harness.config.save();  // the command-line program reads the same settings
        AppModel& model = harness.begin();
        MainWindow window(model, ShellActions{});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.tabs()->tabText(0), QStringLiteral("Library"));
        auto* library = qobject_cast<LibraryView*>(window.tabs()->widget(0));
        QVERIFY(library);

        QTest::keyClicks(library->searchField(), "hiring");
        QTRY_COMPARE(library->hits().size(), size_t(1));
        const QRect hit = library->list()->visualRect(library->rows().index(0));
        QTest::mouseClick(library->list()->viewport(), Qt::LeftButton, {}, hit.center());
        QTRY_VERIFY(library->notebookView() && !library->notebookView()->loading());
        QCOMPARE(library->notebookView()->notebookId(), std::string("meeting"));
        tavrin::test::screenshot(window, QStringLiteral("whole-main-window"));

        QTRY_VERIFY(library->notebookView()->row(0));
        PageRow* row = library->notebookView()->row(0);
        QTest::mouseClick(row->thumbnail(), Qt::LeftButton);
        QTRY_VERIFY(row->viewer() && row->viewer()->isVisible());
        PageViewer* viewer = row->viewer();
        QTRY_VERIFY(!viewer->canvas()->image().isNull());
        PageTextEditor* editor = viewer->editor();
        QTest::mouseClick(editor->link(QStringLiteral("Edit")), Qt::LeftButton);
        editor->draftEditor()->selectAll();
        QTest::keyClicks(editor->draftEditor(), "Budget and hiring plan");
        QPushButton* save = nullptr;
        for (QPushButton* button : editor->findChildren<QPushButton*>())
            if (button->text() == "Save") save = button;
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(editor->badgeText(), QStringLiteral("Corrected by you"));
        // The row beside the viewer shows the same page.
        QCOMPARE(row->editor()->badgeText(), QStringLiteral("Corrected by you"));
        tavrin::test::screenshot(*viewer, QStringLiteral("whole-page-viewer"));
        QTest::keyClick(viewer, Qt::Key_Escape);

        std::map<std::string, std::string> environment{{"TAVRIN_HOME", harness.home.string()},
                                                       {"HOME", (harness.dir / "user").string()},
                                                       {"PATH", "/usr/bin:/bin"}};
        tavrin::test::cli::Invocation invocation;
        invocation.arguments = {"read", "/Work/Meeting"};
        invocation.environment = environment;
        const auto read = tavrin::test::cli::runTavrin(invocation);
        QCOMPARE(read.status, 0);
        QVERIFY2(read.out.find("Budget and hiring plan") != std::string::npos, read.out.c_str());
    }
};

int main(int argc, char** argv) {
    QTemporaryDir settings;  // the user defaults ("pageWidth") of this run only
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TavrinViewsTest"));
    WholeAppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WholeAppTest.moc"
