#pragma once
// The commands that keep running: MCP on standard input and output, MCP over HTTP, and the
// watch that syncs whenever the tablet's USB network comes up.
#include "cli/Program.h"
#include "core/notes/Reports.h"
#include "core/sources/DeviceWatcher.h"

#include <functional>
#include <string>

namespace tavrin::cli {

int runMCP(Run& run);
int runServe(Run& run);
int runWatch(Run& run);

// The parts of the watch loop, so that tests can give their own network and sync.
struct WatchParts {
    DeviceWatcher::AddressSource addresses = DeviceWatcher::localIPv4Addresses;
    std::function<SyncReport()> sync;
    std::function<void(int seconds)> sleep;
    std::function<void(const std::string& line)> report;  // a whole line, with its line end
    // Asked before every check; the program's loop never stops.
    std::function<bool()> keepGoing = [] { return true; };
};

// Checks every 3 seconds; 3 seconds after each time the tablet's network appears (also when
// it is there at the first check) runs one sync and reports it. A failed sync is reported and
// watching goes on.
void watchLoop(const WatchParts& parts);

// The port `serve` listens on: "--port" when it reads as 0 to 65535, else the configured one;
// absent when the configured one cannot name a port either.
std::optional<uint16_t> servePort(const std::optional<std::string>& option, int64_t configured);

}  // namespace tavrin::cli
