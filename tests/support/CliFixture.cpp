/*
 * Builds on disk, under one temporary folder, the home and document store that a whole program run
 * reads, then starts the program against them. SetUp() writes the folders and a default config;
 * tests may then add folders and notebooks, which are plain files plus cache entries. The steps
 * share nothing but the file system, so whatever a run should find has to be written before
 * tavrin() is called.
 */
#include "support/CliFixture.h"

#include "core/index/NoteIndex.h"
#include "core/ink/LinesWriter.h"
#include "core/ink/StrokeText.h"

#include <nlohmann/json.hpp>

namespace tavrin::test::cli {
namespace fs = std::filesystem;

void CliFixture::SetUp() {
    // home() is "home/tavrin" inside the temporary folder, so this also creates the parent that
    // environment() hands out as HOME.
    fs::create_directories(home());
    fs::create_directories(library());
    writeConfig(nlohmann::json{{"libraryPath", library().string()}, {"httpToken", std::string(64, 'a')}}.dump());
}

void CliFixture::writeConfig(const std::string& json) {
    writeFile(home() / "config.json", json);
}

void CliFixture::addFolder(const std::string& id, const std::string& name) {
    writeFile(library() / (id + ".metadata"),
              nlohmann::json{{"visibleName", name}, {"type", "CollectionType"}, {"parent", ""}}.dump());
}

void CliFixture::addNotebook(const std::string& id, const std::string& name,
                             const std::vector<std::optional<std::string>>& pages, const std::string& parent,
                             bool recognised) {
    writeFile(
        library() / (id + ".metadata"),
        nlohmann::json{
            {"visibleName", name}, {"type", "DocumentType"}, {"parent", parent}, {"lastModified", "1740821400000"}}
            .dump());
    nlohmann::json ids = nlohmann::json::array();
    NoteIndex::Pages entries;
    fs::create_directories(library() / id);
    for (size_t number = 1; number <= pages.size(); ++number) {
        // Numbers start at 1: the second page of notebook "nb" gets the id "nb-p2" and the text at
        // index 1.
        const std::string pageId = id + "-p" + std::to_string(number);
        ids.push_back(pageId);
        // The id is already listed, so a page without text still counts as a page of the notebook
        // but gets neither ink file nor cache entry.
        if (!pages[number - 1]) continue;
        PageInk ink;
        ink.strokes = StrokeText::strokes(*pages[number - 1], 120, 200);
        const auto file = library() / id / (pageId + ".rm");
        writeFile(file, LinesWriter::page(ink));
        // The fingerprint is taken from the ink file, so this has to follow the write.
        entries[pageId] = {NoteIndex::fingerprint(file), *pages[number - 1], 0.0};
    }
    writeFile(library() / (id + ".content"), nlohmann::json{{"fileType", "notebook"}, {"pages", ids}}.dump());
    if (recognised) NoteIndex(home() / "index").store(entries, id);
}

std::map<std::string, std::string> CliFixture::environment() const {
    return {{"HOME", (dir_ / "home").string()},
            {"TAVRIN_HOME", home().string()},
            {"PATH", "/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
            {"TZ", "UTC"}};
}

Outcome CliFixture::tavrin(std::vector<std::string> arguments, std::string input) const {
    return runTavrin({std::move(arguments), environment(), std::move(input), dir_.path()});
}

}  // namespace tavrin::test::cli
