#pragma once
// The note service of a run, and the `sync` command over it.
#include "cli/Program.h"
#include "core/config/Configuration.h"
#include "core/notes/NoteService.h"

#include <memory>

namespace tavrin::cli {

// Configuration::makeService() with a line on standard error when a sync must wait for
// another sync that is copying into the library.
std::shared_ptr<NoteService> makeRunService(const Configuration& config);

// The note service's sync, progress lines on standard error as `progress` writes them.
SyncReport syncLibrary(NoteService& service, const NoteService::Progress& progress);

}  // namespace tavrin::cli
