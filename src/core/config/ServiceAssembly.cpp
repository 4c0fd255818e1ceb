/*
 * Builds a note service from the settings. serviceParts() opens the stores under the home folder,
 * reads the learned vocabulary and picks the source, export target and corrector; makeService()
 * then hands these parts to a NoteService. The main recogniser and the default extra ones share
 * one vocabulary object, so they favour the same words.
 */
#include "core/config/ServiceAssembly.h"

#include "core/ai/AICorrector.h"
#include "core/ai/CurlHTTP.h"
#include "core/notes/NoteService.h"
#include "core/sources/CloudSync.h"
#include "core/sources/DeviceLink.h"
#include "core/sources/DeviceSync.h"

namespace tavrin {

DeviceLink Configuration::deviceLink() const {
    return DeviceLink(deviceHost, home() / "ssh", DeviceLink::systemSsh);
}

std::shared_ptr<LibrarySync> Configuration::librarySync() const {
    if (source == Source::device) return std::make_shared<DeviceSync>(deviceLink(), resolvedLibraryPath());
    // Reached for an unset source too, since only an explicit device is tested above. Without a
    // tool the result is null, which leaves the service without a source.
    if (const auto tool = CloudSync::locateRmapi(rmapiPath))
        return std::make_shared<CloudSync>(*tool, resolvedLibraryPath());
    return nullptr;
}

namespace {

// Any engine but off gets a corrector that looks its key up afresh for every request.
std::shared_ptr<PageCorrector> corrector(const AISettings& settings) {
    if (settings.engine == AIEngine::off) return nullptr;
    return std::make_shared<AICorrector>(settings, std::make_shared<CurlHTTP>());
}

}  // namespace

ServiceParts serviceParts(const Configuration& configuration) {
    const auto home = Configuration::home();
    CorrectionStore corrections(home / "corrections");
    Library library(configuration.resolvedLibraryPath(), home / "cache");
    NoteIndex index(home / "index");
    // Read once: the recogniser favours the words the user's confirmed texts taught as of now.
    auto vocabulary = std::make_shared<const LearnedVocabulary>(corrections);
    auto recognizer = std::make_shared<LearnedWordsRecognizer>(configuration.languages, vocabulary);
    // The vocabulary has already read the corrections, so the store can be moved away here. The
    // values follow the member order of ServiceParts, so a new member needs its value at the same
    // position.
    return ServiceParts{std::move(corrections),
                        std::move(library),
                        std::move(index),
                        std::move(vocabulary),
                        std::move(recognizer),
                        configuration.librarySync(),
                        configuration.resolvedExportPath(),
                        configuration.exportPDF,
                        corrector(configuration.ai),
                        configuration.ai};
}

std::shared_ptr<NoteService> Configuration::makeService() const {
    return makeService(NoteServiceOptions{});
}

std::shared_ptr<NoteService> Configuration::makeService(const NoteServiceOptions& options) const {
    auto parts = serviceParts(*this);
    NoteServiceOptions withEngines = options;
    // A factory supplied by the caller is kept. The default one captures copies of the languages
    // and of the shared vocabulary pointer, so it does not depend on this Configuration or on
    // parts staying alive; each call makes a recogniser with its own engine.
    if (!withEngines.moreRecognizers) {
        // Further engines for parallel recognition read with the same languages and words.
        withEngines.moreRecognizers = [languages = languages, words = parts.vocabulary] {
            return std::make_shared<LearnedWordsRecognizer>(languages, words);
        };
    }
    return std::make_shared<NoteService>(std::move(parts.library), std::move(parts.index), parts.recognizer, parts.sync,
                                         parts.exportTarget, parts.exportPDF, std::move(parts.corrections),
                                         parts.corrector, parts.aiOnSync, std::move(withEngines));
}

}  // namespace tavrin
