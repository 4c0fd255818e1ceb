#pragma once
// Pages for generated benchmark libraries: ink of written text, and files written with their
// folders.
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::bench {

// Writes `bytes` to `path`, creating its folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// A version-6 ink file of one of `texts` (chosen by `variant`, modulo their number) written in
// the handwriting font; `salt` adds one tiny dot so that every page has an ink file of its own.
std::string writtenPage(const std::vector<std::string>& texts, int variant, int salt);

}  // namespace tavrin::bench
