// The tavrin program. When ssh starts it as its password helper it only answers with the
// secret; every other run executes one command.
#include "cli/Output.h"
#include "cli/PasswordHelper.h"
#include "cli/Program.h"

#include <csignal>

int main(int argc, char** argv) {
    // Checked before the arguments or any settings are looked at.
    if (auto answer = tavrin::cli::passwordHelperAnswer()) {
        tavrin::cli::writeOut(*answer);
        return 0;
    }
    // Output nobody reads any more (a closed pipe) is not a failure of the command.
    std::signal(SIGPIPE, SIG_IGN);
    return tavrin::cli::runProgram({argv, argv + argc});
}
