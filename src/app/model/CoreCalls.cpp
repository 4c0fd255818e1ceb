/*
 * Forwards the model's AI, key and export requests to the core, behind the CoreCalls interface.
 * The adapter keeps no state and catches nothing, so failures reach the model's own handlers and
 * calls need no particular order. Callers get it only as a shared CoreCalls pointer, because the
 * class itself is local.
 */
#include "app/model/CoreCalls.h"

#include "core/ai/AICorrector.h"
#include "core/ai/AIKeys.h"
#include "core/ai/CurlHTTP.h"
#include "core/notes/NoteService.h"

namespace tavrin::app {
namespace {

class NoteServiceCalls : public CoreCalls {
public:
    AutoCorrectReport autoCorrect(NoteService& service, const std::optional<std::string>& notebook,
                                  const std::optional<std::vector<int64_t>>& pages, std::optional<int64_t> days,
                                  bool all) override {
        return service.autoCorrect(notebook, pages, days, all);
    }
    ExportReport exportNotes(NoteService& service, const std::filesystem::path& folder, bool pdf) override {
        return service.exportNotes(folder, pdf);
    }
    std::vector<std::string> models(const AISettings& settings) override {
        return AICorrector(settings, std::make_shared<CurlHTTP>()).models();
    }
    std::optional<std::string> keySource(AIEngine engine) override {
        // Only the name of the place where the key was found is passed on; the key itself stays
        // here.
        const auto credential = AIKeys::resolve(engine, AIKeys::processEnvironment());
        return credential ? std::optional(credential->source) : std::nullopt;
    }
    void storeKey(const std::string& key, AIEngine engine) override { AIKeys::store(key, engine); }
    void removeKey(AIEngine engine) override { AIKeys::remove(engine); }
};

}  // namespace

std::shared_ptr<CoreCalls> makeCoreCalls() {
    return std::make_shared<NoteServiceCalls>();
}

}  // namespace tavrin::app
