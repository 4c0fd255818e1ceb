// The whole-program fixture of the command-line tests and the stand-in tablet of the source
// tests, built into this test program too.
#include "cli/program/CliFixture.cpp"
#include "cli/program/ProgramRun.cpp"
#include "core/sources/TabletServer.cpp"
