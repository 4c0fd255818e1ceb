/*
 * Builds the run's note service from the configuration and forwards sync to it; the waiting line
 * goes to standard error, leaving standard output to results.
 */
#include "cli/SyncCommand.h"

#include "cli/Output.h"

namespace tavrin::cli {

std::shared_ptr<NoteService> makeRunService(const Configuration& config) {
    NoteService::Options options;
    options.syncWaiting = [] { writeErr("waiting for another sync to finish copying…\n"); };
    return config.makeService(options);
}

SyncReport syncLibrary(NoteService& service, const NoteService::Progress& progress) {
    return service.sync(progress);
}

}  // namespace tavrin::cli
