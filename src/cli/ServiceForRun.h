#pragma once
// The one note service of a run, built from the settings: the library folder with the home
// folder's "cache", "index" and "corrections", and the Tesseract recogniser with the
// configured languages and the learned vocabulary. It has no sync source and no AI page
// corrector yet.
#include "core/config/Configuration.h"
#include "core/notes/NoteService.h"

#include <memory>

namespace tavrin::cli {

// Cannot fail. The recognition engine and the word lists behind the learned vocabulary are
// only loaded when the first page must be recognised.
std::shared_ptr<NoteService> makeServiceForRun(const Configuration& config);

}  // namespace tavrin::cli
