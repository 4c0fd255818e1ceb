#pragma once
// The parts of the note service that Configuration::makeService() builds from the settings,
// in the order it builds them; apart so that what a service is handed can be checked.
#include "core/ai/AISettings.h"
#include "core/ai/PageCorrector.h"
#include "core/config/Configuration.h"
#include "core/index/NoteIndex.h"
#include "core/learning/CorrectionStore.h"
#include "core/learning/LearnedVocabulary.h"
#include "core/library/Library.h"
#include "core/sources/LibrarySync.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct ServiceParts {
    CorrectionStore corrections;                          // home/"corrections"
    Library library;                                      // resolvedLibraryPath() with home/"cache"
    NoteIndex index;                                      // home/"index"
    std::shared_ptr<const LearnedVocabulary> vocabulary;  // the corrections folder as read now
    std::shared_ptr<LearnedWordsRecognizer> recognizer;   // languages + vocabulary
    std::shared_ptr<LibrarySync> sync;                    // Configuration::librarySync()
    std::optional<std::filesystem::path> exportTarget;    // Configuration::resolvedExportPath()
    bool exportPDF = true;
    std::shared_ptr<PageCorrector> corrector;  // an AICorrector unless the engine is off
    std::optional<AISettings> aiOnSync;        // the settings' `ai`, always
};

// Reads the corrections folder (unreadable and missing files count as none) and lists the
// places where rmapi may lie; writes nothing and never fails.
ServiceParts serviceParts(const Configuration& configuration);

}  // namespace tavrin
