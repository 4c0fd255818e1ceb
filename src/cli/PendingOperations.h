#pragma once
// The places where this program reaches the note service's export (still being added) and
// its AI re-reading (with the AI commands, in AICommands.cpp). Each stands alone so that it
// can be replaced in one spot. The settings, tablet, cloud and registration commands and the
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

// Has the AI engine read one page again (NoteService::autoCorrect with that one page); the
// AI commands are in AICommands.cpp.
AutoCorrectReport readPageAgain(NoteService& service, const std::string& notebook, int64_t page);

int runAI(Run& run);

}  // namespace tavrin::cli
