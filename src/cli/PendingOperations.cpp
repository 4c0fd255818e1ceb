#include "cli/PendingOperations.h"

#include "cli/Output.h"

namespace tavrin::cli {
namespace {

[[noreturn]] void notInThisBuild(const Run& run) {
    fail(run.command + " is not available in this build yet");
}

}  // namespace

ExportReport exportNotes(NoteService&, const std::filesystem::path&, bool) {
    throw CommandFailure("export is not available in this build yet");
}

AutoCorrectReport readPageAgain(NoteService& service, const std::string& notebook, int64_t page) {
    // A notebook that cannot be found fails first, as it would in the service's own run.
    (void)service.notebook(notebook);
    (void)page;
    throw NoteService::Failure::noCorrector();
}

int runAI(Run& run) {
    notInThisBuild(run);
}

}  // namespace tavrin::cli
