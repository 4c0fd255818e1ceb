#pragma once
// The model harness with a library that shows every page state the views draw: recognised
// pages, an uncertain page, an AI reading waiting for approval, a sketch, a blank page, and
// notebooks in the root folder, /Archive and /Work.
#include "ModelHarness.h"

#include <QString>
#include <QWidget>

namespace tavrin::test {

struct ViewHarness : ModelHarness {
    // Notebook ids: "work" (/Plan: two pages and a blank one), "diary" (/Diary), "meeting"
    // (/Work/Meeting: recognised, uncertain, sketch), "old" (/Archive/Old, one page).
    ViewHarness();
    // Starts the model and waits until its lists are read and launch recognition has ended.
    app::AppModel& begin();
    // Starts the model and stores the AI reading of /Work/Meeting page 1 ("llava").
    app::AppModel& startWithProposal();
    NoteService& service() { return *model->service(); }
};

// Writes `widget` as <build>/screenshots/<name>.png.
void screenshot(QWidget& widget, const QString& name);

}  // namespace tavrin::test
