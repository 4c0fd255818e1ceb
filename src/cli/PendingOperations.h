#pragma once
// The places where this program reaches operations that are still being added: the note
// service's export and AI re-reading, and the AI commands. Each stands alone so that it can
// be replaced in one spot. The settings, tablet, cloud and registration commands and the
// sync live in SettingsCommands.h, DeviceCommands.h and SyncCommand.h.
#include "cli/DeviceCommands.h"
#include "cli/Program.h"
#include "cli/SettingsCommands.h"
#include "cli/SyncCommand.h"
#include "core/export/ExportReport.h"
#include "core/notes/NoteService.h"

#include <filesystem>

namespace tavrin::cli {

// The note service's export into `target`.
ExportReport exportNotes(NoteService& service, const std::filesystem::path& target, bool pdf);

// Has the AI engine read one page again. The run's service has no page corrector yet, so
// this fails as the service does without one (NoteService::Failure::noCorrector).
AutoCorrectReport readPageAgain(NoteService& service, const std::string& notebook, int64_t page);

int runAI(Run& run);

}  // namespace tavrin::cli
