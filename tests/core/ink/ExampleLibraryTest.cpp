/*
 * Checks the example library in the source tree from three sides: its ink files parse, the store
 * reader finds the expected notebooks and pages, and a fresh run of the generator gives the same
 * bytes. A deliberate change to the examples therefore has to keep the counts, the path map and
 * the generator in step.
 */
#include "core/ink/LinesFile.h"
#include "core/library/XochitlStore.h"
#include "core/util/AtomicFile.h"
#include "core/util/ProcessRunner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Keys are relative to root, so two trees in different places compare equal when names and bytes
// match. Empty folders do not show up.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = AtomicFile::readPlain(entry.path());
    }
    return files;
}

const fs::path library = fs::path(TAVRIN_SOURCE_DIR) / "examples/library";

TEST(ExampleLibrary, PagesCarryVersionSixInk) {
    int written = 0, empty = 0;
    for (const auto& [name, bytes] : filesUnder(library)) {
        if (!name.ends_with(".rm")) continue;
        EXPECT_EQ(LinesFile::version(bytes), 6) << name;
        const PageInk ink = LinesFile::parse(bytes);
        (ink.strokes.empty() ? empty : written) += 1;
    }
    EXPECT_EQ(written, 5);
    EXPECT_EQ(empty, 1);
}

TEST(ExampleLibrary, TheStoreReaderFindsTheNotebooksInTheirFolders) {
    std::map<std::string, std::vector<int64_t>> found;  // path -> numbers of the pages with ink files
    for (const auto& notebook : XochitlStore(library).notebooks()) {
        for (const auto& page : notebook.pages) {
            // A page without an ink file is left out, so the six page numbers expected below match
            // the six files counted above.
            if (page.file) found[notebook.path()].push_back(page.number);
        }
        EXPECT_TRUE(notebook.modified.has_value()) << notebook.path();
    }
    const std::map<std::string, std::vector<int64_t>> expected = {
        {"/Work/Team meeting", {1, 2}},
        {"/Work/Ideas", {1}},
        {"/Personal/Einkaufsliste", {1}},
        {"/Personal/Tagebuch", {1, 2}},
    };
    EXPECT_EQ(found, expected);
}

TEST(ExampleLibrary, TheGeneratorReproducesTheCommittedFiles) {
    const fs::path generator = fs::path(TAVRIN_BINARY_DIR) / "src/tools/tavrin-make-examples";
    if (!fs::exists(generator)) GTEST_SKIP() << "generator not built";
    test::TempDir dir;
    const auto result = ProcessRunner::run(generator, {(dir / "library").string()});
    ASSERT_EQ(result.status, 0) << result.output;
    // Comparing whole maps also catches missing or extra files.
    EXPECT_EQ(filesUnder(dir / "library"), filesUnder(library));
}

}  // namespace
}  // namespace tavrin
