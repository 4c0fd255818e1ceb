#pragma once
// `config` (show the settings), `config set <key> <value>` and `connect` (how to register
// the program with MCP clients).
#include "cli/Program.h"
#include "core/config/Configuration.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::cli {

int runConfig(Run& run);
int runConnect(Run& run);

// One settable key: applying it changes the settings or throws CommandFailure, saving nothing.
struct SettingKey {
    std::string_view key;
    void (*apply)(Configuration& config, const std::string& value);
};
// The keys of `config set`, in the order they are matched.
const std::vector<SettingKey>& settingKeys();

}  // namespace tavrin::cli
