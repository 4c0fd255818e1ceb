/*
 * Adds folders and notebooks to the library of the base harness, then brings the model to rest for
 * the view tests. The constructor only lays out files; begin starts the model, and
 * startWithProposal calls begin first because the service is reached through the model.
 */
#include "ViewHarness.h"

#include "core/notes/NoteService.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

namespace tavrin::test {

ViewHarness::ViewHarness() {
    FixtureLibrary fixture(library, home / "index");
    fixture.addFolder("f-work", "Work");
    fixture.addFolder("f-archive", "Archive");
    fixture.addNotebook("meeting", "Meeting",
                        {{"Budget hiring plan"},
                         {"Meeting notes about the budget", "Meeting notes about the budget\nxqzt vbnm kjhg"},
                         {"scribble", ""}},
                        "f-work");
    fixture.addNotebook("old", "Old", {{"Alte Notizen"}}, "f-archive");
}

app::AppModel& ViewHarness::begin() {
    // The wait's result is dropped, so after 60 seconds the model is returned even if it is still
    // busy.
    start();
    (void)QTest::qWaitFor([this] { return model->status().has_value() && !model->busy(); }, 60000);
    return *model;
}

app::AppModel& ViewHarness::startWithProposal() {
    begin();
    service().correct("meeting", 1, "Budget hiring plan for May", Correction::Author::ai("llava"));
    return *model;
}

void screenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(TAVRIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // Runs the event loop briefly so that pending layout and paint events are handled before the
    // grab.
    QTest::qWait(50);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace tavrin::test
