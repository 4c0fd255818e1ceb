#include "mcp/StdioTransport.h"

#include "core/util/Descriptor.h"
#include "core/util/Unicode.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace tavrin::mcp::StdioTransport {
namespace {

bool isBlank(std::string_view line) {
    bool ascii = true;
    for (char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
        else if (c != ' ' && c != '\t')
            return false;
    }
    if (ascii) return true;
    for (char32_t c : Unicode::toUtf32(line))
        if (!Unicode::isSpaceOrTab(c)) return false;
    return true;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Handles one line without its line end; false when the reply could not be written.
bool answer(const MCPServer& server, std::string_view line, int output, std::string& scratch) {
    if (isBlank(line)) return true;
    std::string repaired;
    if (!isAscii(line)) {
        repaired = Unicode::sanitized(line);
        line = repaired;
    }
    auto reply = server.handle(line);
    if (!reply) return true;
    scratch.assign(*reply);
    scratch.push_back('\n');
    return Descriptor::writeAll(output, scratch);
}

// The server's own parse-error reply, for a line too long to be handed over.
bool refuse(const MCPServer& server, int output, std::string& scratch) {
    return answer(server, "\x01", output, scratch);
}

}  // namespace

void serve(const MCPServer& server, int input, int output, std::size_t maxLine) {
    std::string pending, scratch;  // `pending`: the start of a line whose end has not arrived
    bool skipping = false;         // inside a line past the cap, until its line feed
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        // Only the new bytes are searched for line ends, so a long line costs linear time.
        std::string_view data(buffer, static_cast<size_t>(n));
        while (!data.empty()) {
            size_t end = data.find('\n');
            if (skipping) {
                if (end == std::string_view::npos) break;
                data.remove_prefix(end + 1);
                skipping = false;
                continue;
            }
            if (end == std::string_view::npos) {
                if (pending.size() + data.size() <= maxLine) {
                    pending.append(data);
                } else {
                    std::string().swap(pending);
                    skipping = true;
                    if (!refuse(server, output, scratch)) return;
                }
                break;
            }
            std::string_view line = data.substr(0, end);
            if (!pending.empty()) line = pending.append(line);
            bool fits = line.size() <= maxLine;
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (!(fits ? answer(server, line, output, scratch) : refuse(server, output, scratch))) return;
            if (pending.capacity() > sizeof buffer) std::string().swap(pending);
            pending.clear();
            data.remove_prefix(end + 1);
        }
    }
    // A last line without a line end is still answered.
    if (!pending.empty()) answer(server, pending, output, scratch);
}

void run(const MCPServer& server) {
    std::signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);
    int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protocol < 0) return;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    serve(server, STDIN_FILENO, protocol);
    ::close(protocol);
}

}  // namespace tavrin::mcp::StdioTransport
