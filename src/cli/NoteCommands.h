#pragma once
// The note commands: each takes its options and words from the run, calls the note service
// and prints the result.
#include "cli/Program.h"

namespace tavrin::cli {

int runSync(Run& run);
int runExport(Run& run);
int runIndex(Run& run);
int runStatus(Run& run);
int runList(Run& run);
int runSearch(Run& run);
int runRead(Run& run);
int runImage(Run& run);
int runCorrect(Run& run);
int runApprove(Run& run);
int runDiscard(Run& run);
int runReview(Run& run);
int runLearning(Run& run);
int runVocabulary(Run& run);

}  // namespace tavrin::cli
