/*
 * Puts a run's results on standard output and its progress on standard error, so a piped result
 * stays free of progress lines.
 */
#include "cli/Output.h"

#include "core/util/Descriptor.h"
#include "core/util/Json.h"

#include <unistd.h>
#include <cerrno>

namespace tavrin::cli {

void fail(const std::string& message) {
    throw CommandFailure(message);
}

void writeOut(std::string_view text) {
    Descriptor::writeAll(STDOUT_FILENO, text);
}
void writeErr(std::string_view text) {
    Descriptor::writeAll(STDERR_FILENO, text);
}

std::string jsonText(const nlohmann::json& value) {
    return Json::pretty(value, Json::Slashes::plain);
}

void emit(bool json, const nlohmann::json& value, const std::function<std::string()>& text) {
    writeOut((json ? jsonText(value) : text()) + "\n");
}

void progress(int64_t done, int64_t total) {
    // The leading "\r" lets each count overwrite the one before; 3/12 leaves the line open, 12/12
    // closes it.
    std::string line = "\rrecognising " + std::to_string(done) + "/" + std::to_string(total);
    if (done == total) line += "\n";
    writeErr(line);
}

const NoteService::Progress& progressLines() {
    // Static, so the returned reference stays valid after the call.
    static const NoteService::Progress lines = progress;
    return lines;
}

}  // namespace tavrin::cli
