// How the status names the configured source.
#include "core/notes/NoteService.h"
#include "core/sources/CloudSync.h"
#include "core/sources/DeviceSync.h"

namespace tavrin {

std::string NoteService::describe(const LibrarySync* source) {
    if (const auto* device = dynamic_cast<const DeviceSync*>(source)) return "device " + device->link.host;
    if (dynamic_cast<const CloudSync*>(source)) return "cloud";
    return "none";
}

}  // namespace tavrin
