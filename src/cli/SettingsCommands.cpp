/*
 * Shows and changes the settings and prints how to connect MCP clients. runConfig checks the form
 * and the key of a change before Configuration::update runs the matching row of settingKeys on the
 * settings; a row either edits them or throws through fail. The result replaces run.config and is
 * printed by printSettings. A bad source, engine or scope is refused with a message, while
 * switches and numbers take any text without complaint.
 */
#include "cli/SettingsCommands.h"

#include "cli/Numbers.h"
#include "cli/Output.h"
#include "cli/TextForms.h"
#include "core/util/AtomicFile.h"
#include "core/util/Paths.h"
#include "mcp/Connect.h"

#include <algorithm>
#include <cctype>

namespace tavrin::cli {
namespace {

// "on", "true", "1" and "yes" in any case are true; every other word is false.
bool truth(const std::string& value) {
    std::string lower = value;
    // tolower is defined only for unsigned char values and EOF, so bytes above 127 go through
    // unsigned char first.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "on" || lower == "true" || lower == "1" || lower == "yes";
}

// A value that is not a whole number keeps the setting as it was, without a message.
void number(int64_t& setting, const std::string& value) {
    if (const auto parsed = Numbers::integer(value)) setting = *parsed;
}

// Splits at commas and drops empty pieces but keeps blanks: "en,,de" gives "en" from 0 to 2,
// nothing at 3, then "de" from 4 to the end at 6. The empty text gives an empty list.
std::vector<std::string> commaList(const std::string& value) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= value.size()) {
        // Without another comma find returns npos, and min turns that into the end of the text, so
        // the last piece is taken and start then passes the end, stopping the loop.
        const size_t comma = std::min(value.find(',', start), value.size());
        if (comma > start) pieces.push_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

// "default" or the empty text go back to the engine's own choice.
std::optional<std::string> unlessDefault(const std::string& value) {
    if (value == "default" || value.empty()) return std::nullopt;
    return value;
}

// The two forms have different sources: JSON encodes the config passed in, while text shows the
// bytes of the settings file, so it reflects what is on disk.
void printSettings(const Run& run, const Configuration& config) {
    emit(run.json(), config, [] {
        std::string bytes;
        try {
            bytes = AtomicFile::readPlain(Configuration::file());
        } catch (const std::exception&) {
            // an unreadable file shows as an empty text
        }
        return TextForms::configFile(bytes);
    });
}

}  // namespace

const std::vector<SettingKey>& settingKeys() {
    static const std::vector<SettingKey> keys = {
        {"source",
         [](Configuration& c, const std::string& v) {
             if (v == "device")
                 c.source = Configuration::Source::device;
             else if (v == "cloud")
                 c.source = Configuration::Source::cloud;
             else
                 fail("source is device or cloud");
         }},
        {"host", [](Configuration& c, const std::string& v) { c.deviceHost = v; }},
        {"export",
         [](Configuration& c, const std::string& v) {
             if (v == "off" || v == "none" || v.empty())
                 c.exportPath.reset();
             else
                 c.exportPath = Paths::expandTilde(v).string();  // the user's home, not the program's
         }},
        {"pdf", [](Configuration& c, const std::string& v) { c.exportPDF = truth(v); }},
        {"sync-on-connect", [](Configuration& c, const std::string& v) { c.syncOnConnect = truth(v); }},
        {"library",
         [](Configuration& c, const std::string& v) {
             if (v == "default")
                 c.libraryPath.reset();
             else
                 c.libraryPath = Paths::expandTilde(v).string();
         }},
        {"rmapi", [](Configuration& c, const std::string& v) { c.rmapiPath = v; }},
        {"port", [](Configuration& c, const std::string& v) { number(c.httpPort, v); }},
        {"http", [](Configuration& c, const std::string& v) { c.httpEnabled = truth(v); }},
        {"sync-interval", [](Configuration& c, const std::string& v) { number(c.syncIntervalMinutes, v); }},
        {"languages", [](Configuration& c, const std::string& v) { c.languages = commaList(v); }},
        {"ai",
         [](Configuration& c, const std::string& v) {
             const auto engine = AIEngine::fromRawValue(v);
             if (!engine) fail("ai is off, ollama, anthropic, openai or brevot");
             // Compared before the new engine is stored: naming the current engine again keeps its
             // model and address, while a switch from ollama to openai clears both, so ai-model
             // and ai-url must be set after ai.
             if (*engine != c.ai.engine) {
                 // A model or address of one engine means nothing to another.
                 c.ai.model.reset();
                 c.ai.baseURL.reset();
             }
             c.ai.engine = *engine;
         }},
        {"ai-model", [](Configuration& c, const std::string& v) { c.ai.model = unlessDefault(v); }},
        {"ai-url", [](Configuration& c, const std::string& v) { c.ai.baseURL = unlessDefault(v); }},
        {"ai-on-sync", [](Configuration& c, const std::string& v) { c.ai.onSync = truth(v); }},
        {"ai-scope",
         [](Configuration& c, const std::string& v) {
             const auto scope = AISettings::Scope::fromRawValue(v);
             if (!scope) fail("ai-scope is uncertain or all");
             c.ai.scope = *scope;
         }},
        {"ai-days", [](Configuration& c, const std::string& v) { number(c.ai.onSyncDays, v); }},
    };
    return keys;
}

int runConfig(Run& run) {
    const auto& words = run.args.words();
    if (words.empty() || words.front() != "set") {
        printSettings(run, run.config);  // any other word is ignored
        return 0;
    }
    // The words are "set", key and value, so a value with blanks must arrive as one argument.
    if (words.size() != 3) fail("usage: tavrin config set <key> <value>");
    const std::string key = words[1];
    const std::string value = words[2];
    const auto& keys = settingKeys();
    const auto row = std::find_if(keys.begin(), keys.end(), [&](const SettingKey& k) { return k.key == key; });
    // Checked before the update, so an unknown key never touches the file, and row is valid inside
    // the callback.
    if (row == keys.end()) fail("unknown key " + key);
    // The change goes over the file as it is now, so a change that another run saved since
    // this one started is kept.
    run.config = Configuration::update([&](Configuration& changed) { row->apply(changed, value); });
    // Printed after the update because the text form reads the file again.
    printSettings(run, run.config);
    return 0;
}

int runConnect(Run& run) {
    writeOut(mcp::Connect::instructions(run.selfPath(), run.config) + "\n");
    return 0;
}

}  // namespace tavrin::cli
