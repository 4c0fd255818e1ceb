/*
 * Pins down how page entries are kept on disk as one JSON file per notebook: the byte form,
 * merging, the handling of damaged files and what happens when a write fails. Each case works in
 * its own temporary folder and mostly checks a write by reading it back, so both sides have to
 * agree on file name and format.
 */
#include "core/index/NoteIndex.h"
#include "core/util/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(NoteIndex, StoresAndReadsBackEntriesCompactWithEscapedSlashes) {
    TempDir dir;
    NoteIndex index(dir / "index");
    EXPECT_TRUE(index.entries("Work/Meeting").empty());  // no file yet

    NoteIndex::Pages pages{{"p1", {"abc", "a/b \"quoted\"\nline", 0.25}}, {"p2", {"def", "", std::nullopt}}};
    index.store(pages, "Work/Meeting");
    auto file = dir / "index" / "Work_Meeting.json";
    ASSERT_TRUE(fs::exists(file));
    std::string bytes = test::readFile(file);
    // The text of p1 holds a real line break. JSON writes it as an escape, so a raw one here could
    // come only from pretty-printing.
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\": "), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("a\\/b"), std::string::npos);
    // p2 has no outside value, and such a member is left out instead of being written as null.
    EXPECT_EQ(bytes.find("\"outside\":null"), std::string::npos);
    EXPECT_EQ(index.entries("Work/Meeting"), pages);

    struct stat info {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(NoteIndex, MergeKeepsWhatOthersStoredMeanwhile) {
    TempDir dir;
    NoteIndex index(dir / "index");
    // Two passes started from an empty file; each recognised other pages, and one page both.
    index.store({{"p1", {"h1", "first", 0.0}}}, "nb");
    // The given entry wins for p1 (h1 becomes h1b), p2 is added, and the result is both returned
    // and written back.
    const auto merged = index.merge({{"p2", {"h2", "second", 0.5}}, {"p1", {"h1b", "first again", 0.0}}}, "nb");
    const NoteIndex::Pages expected{{"p1", {"h1b", "first again", 0.0}}, {"p2", {"h2", "second", 0.5}}};
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(index.entries("nb"), expected);
}

TEST(NoteIndex, DamagedFilesReadAsEmpty) {
    TempDir dir;
    NoteIndex index(dir.path());
    // A wrong shape counts as damage as much as bad syntax: the last three lack a hash, give
    // outside as a string, and make pages an array.
    for (const char* content : {"", "{}", "not json", R"({"pages":{"p":{"text":"x"}}})",
                                R"({"pages":{"p":{"hash":"h","text":"x","outside":"0.5"}}})", R"({"pages":[]})"}) {
        test::writeFile(dir / "nb.json", content);
        EXPECT_TRUE(index.entries("nb").empty()) << content;
    }
    // Any member order, other members and every standard escape are accepted.
    test::writeFile(dir / "nb.json",
                    R"({"other":1,"pages":{"p":{"outside":1,"text":"\u00e4\/\t","hash":"h","x":[]}}})");
    EXPECT_EQ(index.entries("nb"), (NoteIndex::Pages{{"p", {"h", "ä/\t", 1.0}}}));
}

TEST(NoteIndex, FingerprintIsTheContentHash) {
    TempDir dir;
    test::writeFile(dir / "a.rm", "ink");
    test::writeFile(dir / "b.rm", "ink");
    test::writeFile(dir / "c.rm", "inK");
    auto a = NoteIndex::fingerprint(dir / "a.rm");
    EXPECT_EQ(a, "b728b7e775f708faf513b988271e39176d3efb8efcb6523124e0592d7c7b4165");
    EXPECT_EQ(a, NoteIndex::fingerprint(dir / "b.rm"));
    EXPECT_NE(a, NoteIndex::fingerprint(dir / "c.rm"));
    EXPECT_THROW(NoteIndex::fingerprint(dir / "missing.rm"), fs::filesystem_error);
}

TEST(NoteIndex, StoreFailureLeavesTheOldFile) {
    TempDir dir;
    NoteIndex index(dir / "index");
    // This first store also creates the index folder, which create_directory below needs, since it
    // makes no parent folders.
    index.store({{"p", {"h", "old", 0.0}}}, "nb");
    fs::create_directory(dir / "index" / "nb2.json");  // a folder where the file should go
    EXPECT_THROW(index.store({{"p", {"h", "new", 0.0}}}, "nb2"), fs::filesystem_error);
    EXPECT_EQ(index.entries("nb").at("p").text, "old");
}

}  // namespace
}  // namespace tavrin
