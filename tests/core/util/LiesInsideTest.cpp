/*
 * Checks that containment is judged by where a path really leads, not by how it is spelled. One
 * small tree of files and links is built, and each path is tested against the same folder; a path
 * that leads to nothing counts as outside.
 */
#include "core/util/Paths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;

TEST(Paths, LiesInsideResolvesEveryLink) {
    test::TempDir dir;
    const fs::path library = dir / "library";
    test::writeFile(library / "a" / "file", "x");
    test::writeFile(dir / "outside", "x");
    fs::create_symlink(dir / "outside", library / "out");
    fs::create_symlink(library / "a" / "file", library / "in");
    // Leads back to the parent, so library/up/outside names the file beside the library.
    fs::create_directory_symlink(dir.path(), library / "up");
    fs::create_directory_symlink(library, dir / "alias");
    fs::create_symlink(dir / "missing", library / "dangling");
    struct Case {
        fs::path path;
        bool inside;
    };
    const std::vector<Case> cases{
        {library / "a" / "file", true},
        {library, true},
        {library / "in", true},
        {dir / "alias" / "a" / "file", true},
        {library / "out", false},
        {library / "up" / "outside", false},
        {library / "a" / ".." / ".." / "outside", false},
        {library / "dangling", false},
        {library / "nothing", false},
        {dir / "library-sibling", false},
    };
    // Shares the leading text "library", so a comparison of plain strings would accept it.
    test::writeFile(dir / "library-sibling", "x");
    for (const auto& c : cases) EXPECT_EQ(Paths::liesInside(c.path, library), c.inside) << c.path;
    // Here the folder is given through a link, so it must be resolved as well.
    EXPECT_TRUE(Paths::liesInside(library / "a" / "file", dir / "alias"));
}

}  // namespace
}  // namespace tavrin
