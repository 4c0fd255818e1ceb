#include "cli/PendingOperations.h"

#include "cli/Output.h"

namespace tavrin::cli {

ExportReport exportNotes(NoteService&, const std::filesystem::path&, bool) {
    throw CommandFailure("export is not available in this build yet");
}

}  // namespace tavrin::cli
