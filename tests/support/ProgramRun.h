#pragma once
// Runs the built tavrin program as a user would: its own environment, standard input, and
// standard output and error kept apart.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test::cli {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when it did not exit normally
};

struct Invocation {
    std::vector<std::string> arguments;              // after the program path
    std::map<std::string, std::string> environment;  // the whole environment of the child
    std::string input;                               // standard input, then closed
    std::optional<std::filesystem::path> directory;  // working folder
    bool outputClosed = false;                       // standard output is a pipe nobody reads
};

Outcome runTavrin(const Invocation& invocation);

// A program that keeps running (serve, watch): started, read until its standard error holds
// `marker` or the time runs out, then killed.
struct Started {
    std::string err;
    bool sawMarker = false;
    bool exited = false;  // it ended by itself before the marker
    int status = -1;
};
// `whileRunning` is called with the standard error read so far once the marker has appeared,
// before the program is killed.
Started runUntil(const Invocation& invocation, const std::string& marker, std::chrono::milliseconds patience,
                 const std::function<void(const std::string& err)>& whileRunning = {});

}  // namespace tavrin::test::cli
