/*
 * Runs the commands that stay up: MCP over standard input and output, MCP over HTTP, and the USB
 * watch. Both MCP commands build their server from the run's service in the same way and differ in
 * the transport. The HTTP command parks its thread once the server has started. The watch polls
 * for the tablet and reaches the network, clock, sync and output through WatchParts alone.
 */
#include "cli/LongRunning.h"

#include "cli/Numbers.h"
#include "cli/Output.h"
#include "cli/SyncCommand.h"
#include "mcp/HTTPServer.h"
#include "mcp/NotebookResources.h"
#include "mcp/StdioTransport.h"

#include <unistd.h>
#include <chrono>
#include <thread>

namespace tavrin::cli {
namespace {

std::string syncedLine(const SyncReport& report) {
    // A sync without an export has no export report and counts as 0 files.
    const size_t exported = report.exportReport ? report.exportReport->written.size() : 0;
    return "synced: " + std::to_string(report.notebooks) + " notebooks, " + std::to_string(report.index.recognized) +
           " pages recognised, " + std::to_string(exported) + " files exported\n";
}

// Turns a failed sync into a reported line, so the exception does not end the watch loop.
void syncOnce(const WatchParts& parts) {
    try {
        parts.report(syncedLine(parts.sync()));
    } catch (const std::exception& failure) {
        parts.report(std::string("sync failed: ") + failure.what() + "\n");
    }
}

// The MCP server over the run's service: the tool catalogue and the notebook resources.
std::unique_ptr<mcp::MCPServer> mcpServerFor(const std::shared_ptr<NoteService>& service) {
    return mcp::makeServer(service);
}

// pause returns after a handled signal, so it is called again each time.
[[noreturn]] void parkForever() {
    while (true) ::pause();
}

}  // namespace

int runMCP(Run& run) {
    const auto server = mcpServerFor(run.service);
    mcp::StdioTransport::run(*server);
    return 0;
}

std::optional<uint16_t> servePort(const std::optional<std::string>& option, int64_t configured) {
    if (auto port = option ? Numbers::port(*option) : std::nullopt) return port;
    // The range is checked before the narrowing cast, which would turn 65536 into port 0.
    if (configured < 0 || configured > 65535) return std::nullopt;
    return static_cast<uint16_t>(configured);
}

int runServe(Run& run) {
    const auto option = run.args.option("--port");
    // An unusable --port falls back to the configured port: "--port 70000" with 8080 configured
    // listens on 8080. A failure therefore lies with the configured number, which is the one the
    // message names.
    const auto port = servePort(option, run.config.httpPort);
    if (!port)
        fail("cannot listen on port " + std::to_string(run.config.httpPort) + ": not a port number (0 to 65535)");
    std::shared_ptr<const mcp::MCPServer> server = mcpServerFor(run.service);
    mcp::HTTPServer http(mcp::HTTPHandler(server, run.config.httpToken));
    uint16_t bound = 0;
    try {
        bound = http.start(*port);
    } catch (const std::exception& failure) {
        fail("cannot listen on port " + std::to_string(*port) + ": " + failure.what());
    }
    // Port 0 lets the system choose a free port, so the address is printed with the port that
    // start returned.
    writeErr("MCP endpoint http://127.0.0.1:" + std::to_string(bound) + "/mcp\nAuthorization: Bearer " +
             run.config.httpToken + "\n");
    // The HTTP server is a local object, and returning from here would destroy it.
    parkForever();
}

void watchLoop(const WatchParts& parts) {
    parts.report("watching for the tablet on USB…\n");
    bool wasThere = false;
    while (parts.keepGoing()) {
        const bool isThere = DeviceWatcher::tabletConnected(parts.addresses);
        // Only a change from absent to present starts a sync. Checks that read no, yes, yes, no,
        // yes sync at the second and the fifth.
        if (!wasThere && isThere) {
            parts.sleep(3);
            syncOnce(parts);
        }
        parts.sleep(3);
        // Keeps the reading made before the sync, so a tablet unplugged meanwhile shows as absent
        // at the next check and syncs again when it returns.
        wasThere = isThere;
    }
}

int runWatch(Run& run) {
    WatchParts parts;
    parts.sync = [&run] { return syncLibrary(*run.service, {}); };
    parts.sleep = [](int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); };
    parts.report = [](const std::string& line) { writeErr(line); };
    watchLoop(parts);
    return 0;
}

}  // namespace tavrin::cli
