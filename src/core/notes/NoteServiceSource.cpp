// How the status names the configured source.
#include "core/notes/NoteService.h"
#include "core/sources/LibrarySync.h"

namespace tavrin {

std::string NoteService::describe(const LibrarySync* source) {
    return source ? source->description() : "none";
}

}  // namespace tavrin
