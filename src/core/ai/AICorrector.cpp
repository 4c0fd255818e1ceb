/*
 * Turns a page image and its machine reading into a corrected transcription by asking a model
 * service over HTTP. correct() picks one of three wire formats by engine; each builds a JSON body
 * around the shared system prompt and prompt(), sends it through post(), call() and, except for
 * Ollama, authorised(), then digs the text out of the answer. tidy() strips what models add around
 * it. Answers are not assumed to have the expected shape: a missing main field becomes an
 * AIFailure or, in models() and ollamaSees(), an empty list or a no.
 */
#include "core/ai/AICorrector.h"

#include "core/ai/AIFailure.h"
#include "core/ai/AIKeys.h"
#include "core/ai/ServiceAddress.h"
#include "core/recognition/TextQuality.h"
#include "core/util/Base64.h"
#include "core/util/Unicode.h"

#include <array>

namespace tavrin {
namespace {

using json = nlohmann::json;

// The separator goes before each part but the first, so an empty list gives an empty string and a
// single part stands alone. prompt() relies on this to add nothing when there are no hints.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) result += separator;
        result += parts[i];
    }
    return result;
}

bool beginsWithAny(std::string_view model, const std::vector<std::string_view>& prefixes) {
    for (auto prefix : prefixes)
        if (model.starts_with(prefix)) return true;
    return false;
}

// Removes blanks other than line breaks (spaces, tabs, other White_Space) at both ends.
std::string trimmedWithinLine(std::string_view line) {
    // Works on code points because a blank may take several bytes in UTF-8, as the no-break space
    // does.
    auto points = Unicode::toUtf32(line);
    auto blank = [](char32_t c) {
        return Unicode::isWhiteSpace(c) && c != U'\r' && c != 0x85 && c != 0x2028 && c != 0x2029 && c != 0x0b &&
               c != 0x0c;
    };
    // Both loops stop when begin meets end, so a line of blanks alone gives an empty view and the
    // length never goes below zero.
    size_t begin = 0, end = points.size();
    while (begin < end && blank(points[begin])) ++begin;
    while (end > begin && blank(points[end - 1])) --end;
    return Unicode::fromUtf32(std::u32string_view(points).substr(begin, end - begin));
}

// The pointer leads into `object` and is good only while that value lives unchanged. A key holding
// JSON null still gives a pointer; a missing key, or a value that is no object, gives nullptr, so
// lookups need no exceptions.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Null, numbers and objects count as absent here, so {"content": null} is treated like a missing
// content.
const std::string* stringMember(const json& object, const char* key) {
    const auto* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The request address for messages: no user name or password.
std::string shownAddress(const std::string& url) {
    if (auto address = ServiceAddress::parse(url)) return address->shown;
    return ServiceAddress::redacted(url);
}

}  // namespace

// tidy() compares with [leer] letter for letter, so that marker must change in both places
// together. [unleserlich] is not handled in this class and stays in the result; textOpening names
// the same marker.
const std::string AICorrector::systemPrompt =
    "You transcribe handwritten notes from a reMarkable tablet page.\n"
    "Write down exactly what is written, in the language it is written in. Never translate, summarise, explain or "
    "add anything.\n"
    "Keep the lines of the page: one line of handwriting per line, in reading order. Keep bullets, dashes, arrows "
    "(→) and numbering as written.\n"
    "Where a word cannot be read with confidence, write [unleserlich] instead of guessing.\n"
    "Transcribe text only, including labels inside drawings; do not describe drawings.\n"
    "If the page holds no text at all, answer [leer].\n"
    "Answer with the transcription alone: no preamble, no quotes, no code fences.";

// Both openings end with the machine_reading element still open. prompt() adds the draft and
// closes it, so that line must stay last.
const std::string AICorrector::imageOpening =
    "Transcribe the handwriting in the image.\n"
    "A machine reading of the page follows. It is often wrong; use it only as a hint for layout and words, and "
    "trust the image:\n"
    "<machine_reading>\n";

// For a model that gets no image: it may only repair words from their context, whereas
// imageOpening tells it to trust the picture over the draft.
const std::string AICorrector::textOpening =
    "You cannot see the page. Below is a machine reading of handwriting, with misread words.\n"
    "Fix a word only where the intended word is clear from the context and close to the misreading in its "
    "letters.\n"
    "Replace words that make no sense with [unleserlich]. Keep every line, in order.\n"
    "<machine_reading>\n";

AICorrector::AICorrector(AISettings settings, std::shared_ptr<AIHTTP> http)
    : AICorrector(std::move(settings), Credential{}, std::move(http)) {
    // Reads settings_ because the parameter has been moved from by now. The lambda captures the
    // engine by value and not `this`, so a copied or moved corrector keeps a valid lookup.
    const AIEngine engine = settings_.engine;
    credential_ = [engine] { return AIKeys::resolve(engine, AIKeys::processEnvironment()); };
    // Only this constructor sets the flag. With a credential passed in, authorised() never asks
    // about the keyring and reports a missing key as noKey.
    looksUpKeys_ = true;
}

AICorrector::AICorrector(AISettings settings, std::optional<AICredential> credential, std::shared_ptr<AIHTTP> http)
    : AICorrector(std::move(settings), Credential([credential] { return credential; }), std::move(http)) {}

AICorrector::AICorrector(AISettings settings, Credential credential, std::shared_ptr<AIHTTP> http)
    : settings_(std::move(settings)), http_(std::move(http)), credential_(std::move(credential)) {}

// An engine without a model still gets a name, ending in "/?", whereas correct() refuses to run in
// that state.
std::string AICorrector::name() const {
    return std::string(settings_.engine.rawValue()) + "/" + settings_.effectiveModel().value_or("?");
}

// off is turned away before the switch, so the default branch serves anthropic and brevot, which
// share the messages format. Each branch passes through tidy(), so a page the model calls empty
// comes back as an empty string.
std::string AICorrector::correct(const CorrectionRequest& request) {
    const auto model = settings_.effectiveModel();
    if (!model || settings_.engine == AIEngine::off) throw AIFailure::noModel(settings_.engine);
    switch (settings_.engine) {
        case AIEngine::ollama:
            return tidy(ollamaChat(request, *model));
        case AIEngine::openai:
            return tidy(chatCompletions(request, *model));
        default:
            return tidy(messages(request, *model));
    }
}

std::vector<std::string> AICorrector::models() const {
    if (settings_.engine == AIEngine::off) return {};
    const bool ollama = settings_.engine == AIEngine::ollama;
    // Ollama lists its models under "models" by "name" and is asked without a key; the others use
    // "data" and "id". Entries without a string there are skipped and an answer without the list
    // gives an empty result, but an HTTP error still throws from call().
    const auto answer = ollama ? call(get("/api/tags")) : call(authorised(get("/v1/models")));
    std::vector<std::string> result;
    const auto* list = member(answer, ollama ? "models" : "data");
    if (!list || !list->is_array()) return result;
    for (const auto& element : *list)
        if (const auto* text = stringMember(element, ollama ? "name" : "id")) result.push_back(*text);
    return result;
}

// --- Prompts and hints ---

std::string AICorrector::prompt(const CorrectionRequest& request, bool seesImage) {
    std::string text = seesImage ? imageOpening : textOpening;
    // An empty draft is spelled out so the model does not face an empty element. The hints follow
    // the closing tag, which keeps them apart from the machine reading.
    text += request.draft.empty() ? "(nothing recognised)" : request.draft;
    text += "\n</machine_reading>";
    if (auto extra = hints(request); !extra.empty()) text += "\n" + extra;
    return text;
}

std::string AICorrector::hints(const CorrectionRequest& request) {
    std::vector<std::string> lines;
    if (!request.vocabulary.empty()) {
        // Takes the first 150 words, and below the first 40 pairs, which limits how many entries
        // reach the prompt: of 200 words the last 50 are left out. The order of both lists
        // therefore decides what the model sees.
        const auto count = std::min<size_t>(request.vocabulary.size(), 150);
        std::vector<std::string> words(request.vocabulary.begin(), request.vocabulary.begin() + count);
        lines.push_back("Words this writer uses (names and terms): " + joined(words, ", "));
    }
    if (!request.examples.empty()) {
        std::vector<std::string> pairs;
        for (size_t i = 0; i < request.examples.size() && i < 40; ++i)
            pairs.push_back(request.examples[i].first + " → " + request.examples[i].second);
        lines.push_back("Misreadings corrected before (machine reading → what was written): " + joined(pairs, "; "));
    }
    return joined(lines, "\n");
}

std::string AICorrector::tidy(std::string_view answer) {
    std::vector<std::string> kept;
    size_t start = 0;
    for (;;) {
        const auto end = answer.find('\n', start);
        const auto line = answer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A fence counts even when indented or followed by a language name, and its whole line
        // goes. Other lines are kept with their own blanks; the trimmed copy serves only for this
        // test.
        if (!trimmedWithinLine(line).starts_with("```")) kept.emplace_back(line);
        // Tested after the piece is kept, so a last line without a line break is not lost.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto text = Unicode::trimmed(joined(kept, "\n"));
    // Only an answer that is [leer] alone means an empty page; inside longer text the marker
    // stays.
    return text == "[leer]" ? std::string() : text;
}

// Prefixes are compared, so longer identifiers count too: claude-sonnet-5-5 matches
// claude-sonnet-5. claude-opus-4-5 matches none and is sent without an effort setting.
bool AICorrector::takesEffort(std::string_view model) {
    return beginsWithAny(model,
                         {"claude-opus-5", "claude-fable-5", "claude-mythos-5", "claude-sonnet-5", "claude-haiku-5",
                          "claude-opus-4-8", "claude-opus-4-7", "claude-opus-4-6", "claude-sonnet-4-6"});
}

// Narrower than takesEffort(): claude-sonnet-5-5 qualifies but claude-sonnet-5 does not, and
// claude-fable-5 needs the further -1 or -2.
bool AICorrector::takesFallbacks(std::string_view model) {
    return beginsWithAny(
        model, {"claude-opus-5", "claude-fable-5-1", "claude-fable-5-2", "claude-mythos-5", "claude-sonnet-5-5"});
}

// --- The dialects ---

bool AICorrector::ollamaSees(const std::string& model) const {
    const auto answer = call(post("/api/show", json{{"model", model}}));
    const auto* capabilities = member(answer, "capabilities");
    if (!capabilities || !capabilities->is_array()) return false;
    // One entry that is not text voids the whole list, so ["vision", 3] means no. The check also
    // lets get_ref below run without a type error.
    for (const auto& capability : *capabilities)
        if (!capability.is_string()) return false;
    for (const auto& capability : *capabilities)
        if (capability.get_ref<const std::string&>() == "vision") return true;
    return false;
}

// Asks first whether the model can see, because that settles the opening, whether the image is
// attached and how the answer is treated. A failure of that first exchange ends the correction.
std::string AICorrector::ollamaChat(const CorrectionRequest& request, const std::string& model) const {
    const bool sees = ollamaSees(model);
    json user = {{"role", "user"}, {"content", prompt(request, sees)}};
    // Ollama takes the bare base64 text, without the data: prefix that chatCompletions() needs.
    if (sees) user["images"] = json::array({base64(request.image)});
    const json body = {{"model", model},
                       {"stream", false},
                       {"messages", json::array({json{{"role", "system"}, {"content", systemPrompt}}, user})}};
    const auto answer = call(post("/api/chat", body));
    const auto* message = member(answer, "message");
    const auto* content = message && message->is_object() ? stringMember(*message, "content") : nullptr;
    if (!content) throw AIFailure::unreadableAnswer(answer.dump());
    if (sees) return *content;
    TextQuality::PersonalWords personal;
    // A model that saw no image gets its answer filtered by TextQuality as well. Lower case and
    // NFC make spellings that differ only in case or composition the same word. tidy() runs before
    // the filter, so fences and [leer] do not reach it.
    for (const auto& word : request.vocabulary) personal.insert(Unicode::nfc(Unicode::lowercased(word)));
    return TextQuality::clean(tidy(*content), personal);
}

std::string AICorrector::chatCompletions(const CorrectionRequest& request, const std::string& model) const {
    const json parts = json::array(
        {json{{"type", "text"}, {"text", prompt(request, true)}},
         json{{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64," + base64(request.image)}}}}});
    const json body = {{"model", model},
                       {"messages", json::array({json{{"role", "system"}, {"content", systemPrompt}},
                                                 json{{"role", "user"}, {"content", parts}}})}};
    const auto answer = call(authorised(post("/v1/chat/completions", body)));
    const auto* choices = member(answer, "choices");
    if (choices && choices->is_array() && !choices->empty()) {
        const auto* message = member(choices->front(), "message");
        if (message && message->is_object()) {
            // Tested before content, so a declined page is reported as refused even if the message
            // also holds text. An empty refusal counts as none. Only the first choice is read, and
            // a message with neither string falls through to unreadableAnswer.
            if (const auto* refusal = stringMember(*message, "refusal"); refusal && !refusal->empty())
                throw AIFailure::refused(*refusal);
            if (const auto* content = stringMember(*message, "content")) return *content;
        }
    }
    throw AIFailure::unreadableAnswer(answer.dump());
}

std::string AICorrector::messages(const CorrectionRequest& request, const std::string& model) const {
    const json image = {{"type", "image"},
                        {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", base64(request.image)}}}};
    json body = {{"model", model},
                 {"max_tokens", 8000},
                 {"system", systemPrompt},
                 {"messages",
                  json::array({json{
                      {"role", "user"},
                      {"content", json::array({image, json{{"type", "text"}, {"text", prompt(request, true)}}})}}})}};
    if (takesEffort(model)) body["output_config"] = {{"effort", "medium"}};
    // The body field and the beta header hang on this one flag and must go together. Brevot gets
    // neither, even for a matching model.
    const bool fallbacks = settings_.engine == AIEngine::anthropic && takesFallbacks(model);
    if (fallbacks) body["fallbacks"] = "default";
    auto outgoing = post("/v1/messages", body);
    if (fallbacks) outgoing.headers.emplace_back("anthropic-beta", "server-side-fallback-2026-07-01");
    const auto answer = call(authorised(std::move(outgoing)));

    // Must precede the content checks: otherwise a refusal would be returned as page text or
    // reported as an unreadable answer. The category is optional, and without it the failure
    // carries no detail.
    if (const auto* reason = stringMember(answer, "stop_reason"); reason && *reason == "refusal") {
        const auto* details = member(answer, "stop_details");
        const auto* category = details && details->is_object() ? stringMember(*details, "category") : nullptr;
        throw AIFailure::refused(category ? std::optional<std::string>(*category) : std::nullopt);
    }
    const auto* content = member(answer, "content");
    if (!content || !content->is_array()) throw AIFailure::unreadableAnswer(answer.dump());
    // A block that is no object rejects the whole answer before any text is gathered, so no
    // partial transcription is returned.
    for (const auto& block : *content)
        if (!block.is_object()) throw AIFailure::unreadableAnswer(answer.dump());
    std::string text;
    for (const auto& block : *content) {
        const auto* type = stringMember(block, "type");
        const auto* piece = stringMember(block, "text");
        // Text blocks are strung together without a separator and other types are passed over. An
        // empty content array gives an empty text.
        if (type && *type == "text" && piece) text += *piece;
    }
    return text;
}

// --- Requests ---

HTTPRequest AICorrector::post(std::string_view path, const nlohmann::json& body) const {
    HTTPRequest request;
    request.url = settings_.effectiveBaseURL() + std::string(path);
    request.method = "POST";
    request.headers.emplace_back("Content-Type", "application/json");
    // With the replace handler, bytes that are not valid UTF-8 go out as U+FFFD; the default
    // handler would throw on a damaged draft or word.
    request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    // Ollama may have to load the model before it answers, so it is given longer than the other
    // engines.
    request.timeout = settings_.engine == AIEngine::ollama ? 600 : 180;
    return request;
}

HTTPRequest AICorrector::get(std::string_view path) const {
    HTTPRequest request;
    request.url = settings_.effectiveBaseURL() + std::string(path);
    request.timeout = 30;
    return request;
}

HTTPRequest AICorrector::authorised(HTTPRequest request) const {
    const AIEngine engine = settings_.engine;
    if (engine == AIEngine::anthropic || engine == AIEngine::brevot)
        request.headers.emplace_back("anthropic-version", "2026-10-21");
    // An empty function counts as no key; calling it would throw std::bad_function_call.
    const auto credential = credential_ ? credential_() : std::nullopt;
    if (!credential) {
        // Brevot may be used without a key: the request then leaves with only the version header
        // added. For the other engines a missing key ends in an error.
        if (engine == AIEngine::brevot) return request;
        // A keyring that cannot be asked is no proof that no key was stored: say so.
        if (looksUpKeys_)
            if (auto problem = AIKeys::keyStoreProblem())
                throw AIFailure::unreachable("the login keyring",
                                             *problem + "; set " + std::string(engine.keyVariable().value_or("a key")) +
                                                 " in the environment instead");
        throw AIFailure::noKey(engine);
    }
    // A key travels only where nobody on the way can read it, and never as a second header line.
    const auto address = ServiceAddress::parse(request.url);
    if (!address) throw AIFailure::unreachable(shownAddress(request.url), "the address is not a valid URL");
    if (address->scheme != "https" && !address->loopback())
        throw AIFailure::unreachable(address->shown,
                                     "a key is sent only over https or to this computer; use an https address");
    // The message names the engine but leaves the key out, since failure texts may be displayed.
    if (AIKeys::holdsControlCharacter(credential->value))
        throw AIFailure::unreadableAnswer("the key for " + std::string(engine.title()) +
                                          " holds a line break or another control character and was not sent");
    // OpenAI gets a bearer header whatever the credential says; for anthropic and brevot its flag
    // decides.
    if (engine == AIEngine::openai || credential->bearer)
        request.headers.emplace_back("Authorization", "Bearer " + credential->value);
    else
        request.headers.emplace_back("x-api-key", credential->value);
    return request;
}

nlohmann::json AICorrector::call(const HTTPRequest& request) const {
    const auto response = http_->send(request);
    // With exceptions off, a body that is not JSON becomes a discarded value instead of a throw,
    // so an HTML error page still reaches the status handling below.
    auto parsed = json::parse(response.body, nullptr, false);
    const bool object = !parsed.is_discarded() && parsed.is_object();
    if (response.status >= 200 && response.status <= 299) {
        // Success requires a JSON object, so callers can look up members at once; an array or
        // plain text with status 200 is unreadable.
        if (!object) throw AIFailure::unreadableAnswer(Unicode::sanitized(response.body));
        return parsed;
    }
    // The service's own wording is sought as error.message, then as a plain error string; failing
    // both, the first 300 bytes of the body stand in. The cut comes before sanitized() because it
    // may split a character. Statuses outside 200 to 299, redirects included, end here.
    std::string message;
    const auto* error = object ? member(parsed, "error") : nullptr;
    if (const auto* text = error && error->is_object() ? stringMember(*error, "message") : nullptr)
        message = *text;
    else if (error && error->is_string())
        message = error->get<std::string>();
    else
        message = Unicode::sanitized(std::string_view(response.body).substr(0, 300));
    throw AIFailure::http(response.status, std::move(message));
}

}  // namespace tavrin
