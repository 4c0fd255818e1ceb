#pragma once
// The AI commands (`tavrin ai status|models|run|key`) and the one-page re-reading behind
// `tavrin correct NOTEBOOK PAGE --ai`.
#include "cli/Program.h"
#include "core/notes/NoteService.h"

#include <cstdint>
#include <string>

namespace tavrin::cli {

// Has the AI engine read one page again (NoteService::autoCorrect with that one page).
AutoCorrectReport readPageAgain(NoteService& service, const std::string& notebook, int64_t page);

int runAI(Run& run);

}  // namespace tavrin::cli
