#pragma once
// The spine of one run: the command line, the one configuration and note service, the
// dispatch of the command word and the error handler that turns failures into exit status 1.
#include "cli/Arguments.h"
#include "core/config/Configuration.h"
#include "core/notes/NoteService.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::cli {

// What every command of a run shares.
struct Run {
    Arguments args;        // the words after the command word, "--json" removed
    std::string command;   // the command word
    Configuration config;  // as loaded at the start of the run
    std::shared_ptr<NoteService> service;
    std::string argumentZero;

    bool json() const { return args.json(); }
    // The running program's absolute path (for ssh and MCP clients).
    std::string selfPath() const;
};

// A command's exit status: 0 unless the command says otherwise; failures throw.
using Command = int (*)(Run& run);

struct CommandEntry {
    std::string_view word;
    Command run;
};

// The command words in dispatch order; a word is matched exactly.
const std::vector<CommandEntry>& commandTable();

// Runs one command line (argument zero first) after the password-helper check: loads the
// settings, builds the service, dispatches, and returns the exit status.
int runProgram(const std::vector<std::string>& commandLine);

}  // namespace tavrin::cli
