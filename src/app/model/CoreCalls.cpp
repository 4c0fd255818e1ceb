#include "app/model/CoreCalls.h"

#include "core/notes/NoteService.h"

#include <stdexcept>

namespace tavrin::app {
namespace {

class NoteServiceCalls : public CoreCalls {
public:
    AutoCorrectReport autoCorrect(NoteService&, const std::optional<std::string>&,
                                  const std::optional<std::vector<int64_t>>&, std::optional<int64_t>, bool) override {
        throw NoteService::Failure::noCorrector();
    }
    ExportReport exportNotes(NoteService& service, const std::filesystem::path& folder, bool pdf) override {
        return service.exportNotes(folder, pdf);
    }
    std::vector<std::string> models(const AISettings&) override {
        throw std::runtime_error("Loading models is not part of this build.");
    }
    std::optional<std::string> keySource(AIEngine) override { return std::nullopt; }
    void storeKey(const std::string&, AIEngine) override {
        throw std::runtime_error("Storing keys is not part of this build.");
    }
    void removeKey(AIEngine) override {}
};

}  // namespace

std::shared_ptr<CoreCalls> makeCoreCalls() {
    return std::make_shared<NoteServiceCalls>();
}

}  // namespace tavrin::app
