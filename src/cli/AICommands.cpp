// `tavrin ai status|models|run|key`: the AI engine's settings in effect, its models, a
// re-reading run and the engine's key in the login keyring.
#include "cli/AICommands.h"
#include "cli/Numbers.h"
#include "cli/Output.h"
#include "cli/StatusRecords.h"
#include "cli/TextForms.h"
#include "core/ai/AICorrector.h"
#include "core/ai/AIKeys.h"
#include "core/ai/CurlHTTP.h"
#include "core/util/Unicode.h"

#include <unistd.h>

#include <iostream>

namespace tavrin::cli {
namespace {

// Shows where the engine's key comes from, not the key itself. The source stays absent for an
// engine outside the three tested below, and also when none of their sources holds a key.
int aiStatus(Run& run) {
    const auto& ai = run.config.ai;
    std::optional<std::string> key;
    const AIEngine engine = ai.engine;
    if (engine == AIEngine::anthropic || engine == AIEngine::openai || engine == AIEngine::brevot)
        if (auto credential = AIKeys::resolve(engine, AIKeys::processEnvironment())) key = credential->source;
    const AIStatus status{std::string(engine.rawValue()),   ai.effectiveModel(), ai.effectiveBaseURL(), key, ai.onSync,
                          std::string(ai.scope.rawValue()), ai.onSyncDays};
    emit(run.json(), status, [&] { return TextForms::aiStatus(status); });
    return 0;
}

int aiModels(Run& run, const AICorrector& corrector) {
    const auto models = corrector.models();
    emit(run.json(), models, [&] { return TextForms::lines(models); });
    return 0;
}

int aiRun(Run& run) {
    run.args.takeFirst();  // "run"
    const auto pagesText = run.args.option("--pages");
    // Without --pages the list is absent; with a --pages in which no piece reads as a number it is
    // present but empty, so the two cases reach the service as different values.
    const auto pages = pagesText ? std::optional(Numbers::pageList(*pagesText)) : std::nullopt;
    const auto notebook = run.args.option("--notebook");
    const auto daysText = run.args.option("--days");
    // A --days that is no whole number counts as not given.
    const auto days = daysText ? Numbers::integer(*daysText) : std::nullopt;
    const bool all = run.args.has("--all");
    const auto report = run.service->autoCorrect(notebook, pages, days, all);
    emit(run.json(), report, [&] { return TextForms::aiRun(report); });
    return 0;
}

// The key as typed (no echo) on a terminal, else one line of standard input.
std::string readKey(AIEngine engine) {
    std::optional<std::string> answer;
    if (::isatty(STDIN_FILENO) == 1) {
        const std::string prompt = std::string(engine.title()) + " key: ";
        if (const char* typed = ::getpass(prompt.c_str())) answer = typed;
    } else {
        std::string line;
        // A last line without a line end still counts as an answer. Input that ends at once leaves
        // the answer absent, which fails below.
        if (std::getline(std::cin, line) || !line.empty()) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            answer = std::move(line);
        }
    }
    // This catches an answer with no characters. One made of blanks passes here and comes back
    // empty after trimming, so the caller has to test the result again.
    if (!answer || answer->empty()) fail("no key given");
    return Unicode::trimmed(*answer);
}

// The words still start with "key", so the engine is the second one and has to follow it directly.
// The --remove test leaves its word in place, which does no harm after the engine.
int aiKey(Run& run) {
    const std::string usage = "usage: tavrin ai key anthropic|openai|brevot [--remove]";
    const auto& words = run.args.words();
    if (words.size() < 2) fail(usage);
    const auto engine = AIEngine::fromRawValue(words[1]);
    // An engine without a key variable is refused like an unknown name, before the keyring is
    // touched.
    if (!engine || !engine->keyVariable()) fail(usage);
    std::string ending;
    if (run.args.has("--remove")) {
        AIKeys::remove(*engine);
        ending = " removed from the keyring.";
    } else {
        const auto key = readKey(*engine);
        // A key of blanks only is no key, and storing it would hide the engine's other sources.
        if (key.empty()) fail("no key given");
        AIKeys::store(key, *engine);
        ending = " stored in the login keyring.";
    }
    writeOut("Key for " + std::string(engine->title()) + ending + "\n");
    return 0;
}

}  // namespace

// Names the page outright, so no day limit is given and the `all` switch stays off.
AutoCorrectReport readPageAgain(NoteService& service, const std::string& notebook, int64_t page) {
    return service.autoCorrect(notebook, std::vector<int64_t>{page}, std::nullopt, false);
}

// Looks at the first word without taking it out, so the subcommands still find it: aiRun drops it
// itself and aiKey counts on it being there. With no words at all the status is shown. The word is
// copied because aiRun changes the list it comes from.
int runAI(Run& run) {
    const AICorrector corrector(run.config.ai, std::make_shared<CurlHTTP>());
    const auto& words = run.args.words();
    const std::string word = words.empty() ? "status" : words.front();
    if (word == "status") return aiStatus(run);
    if (word == "models") return aiModels(run, corrector);
    if (word == "run") return aiRun(run);
    if (word == "key") return aiKey(run);
    fail("usage: tavrin ai status|models|run|key");
}

}  // namespace tavrin::cli
