#pragma once
// The places where this program reaches operations that are still being added: the note
// service's sync, export and AI re-reading, and the settings, tablet, cloud, AI and
// registration commands. Each stands alone so that it can be replaced in one spot.
#include "cli/Program.h"
#include "core/export/ExportReport.h"
#include "core/notes/NoteService.h"

#include <filesystem>

namespace tavrin::cli {

// The note service's sync. The run's service has no source yet, so this fails as the
// service does without one (NoteService::Failure::noSync).
SyncReport syncLibrary(NoteService& service, const NoteService::Progress& progress);

// The note service's export into `target`.
ExportReport exportNotes(NoteService& service, const std::filesystem::path& target, bool pdf);

// Has the AI engine read one page again. The run's service has no page corrector yet, so
// this fails as the service does without one (NoteService::Failure::noCorrector).
AutoCorrectReport readPageAgain(NoteService& service, const std::string& notebook, int64_t page);

int runConfig(Run& run);
int runDevice(Run& run);
int runCloud(Run& run);
int runAI(Run& run);
int runConnect(Run& run);

}  // namespace tavrin::cli
