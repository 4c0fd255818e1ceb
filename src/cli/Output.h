#pragma once
// How a run talks: results on standard output (text, or JSON with "--json"), progress,
// status lines and failures on standard error. Write failures are ignored.
#include "core/notes/NoteService.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::cli {

// A failure of the command line itself (usage, bad arguments); what() is the message shown
// after "tavrin: ".
struct CommandFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Never returns: throws CommandFailure, which the program turns into "tavrin: " + message
// and exit status 1.
[[noreturn]] void fail(const std::string& message);

// Writes every byte (retrying short writes and interruptions); gives up silently.
void writeOut(std::string_view text);
void writeErr(std::string_view text);

// Pretty JSON with sorted keys, "/" unescaped and invalid UTF-8 replaced, as command output
// shows it.
std::string jsonText(const nlohmann::json& value);

// Prints `value` as JSON when `json` is set, else text(); each followed by "\n".
void emit(bool json, const nlohmann::json& value, const std::function<std::string()>& text);
template <class Record>
void emit(bool json, const Record& record, const std::function<std::string()>& text) {
    if (!json) return emit(false, nlohmann::json(), text);
    nlohmann::json value;
    try {
        value = record;
    } catch (const std::exception&) {
        writeOut("\n");  // a value that cannot be encoded prints an empty line
        return;
    }
    emit(true, value, text);
}

// The progress callback of recognition runs: "\rrecognising d/t" on standard error, and a
// line end once done reaches the total.
void progress(int64_t done, int64_t total);
const NoteService::Progress& progressLines();

}  // namespace tavrin::cli
