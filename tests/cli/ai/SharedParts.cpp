// The whole-program fixture of the command-line tests, built into this test program too.
#include "cli/program/CliFixture.cpp"
#include "cli/program/ProgramRun.cpp"
