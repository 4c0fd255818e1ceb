/*
 * Checks how a XochitlStore turns a directory of metadata and content files into notebooks with
 * folders, dates, ordered pages and ink file paths. Most tests write a store into a TempDir with
 * document() and writeFile(), build a XochitlStore on that directory and inspect what notebooks()
 * returns. Page ordering is tested through the static pageIds(), which takes parsed content and
 * needs no files. Malformed input must mostly degrade to a missing value, a skipped entry or an
 * empty page list; a store directory that cannot be listed is the case that throws.
 */
#include "core/library/XochitlStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;
using test::writeFile;

// Writes one document of a store: "<id>.metadata" and, when given, "<id>.content".
void document(const fs::path& store, const std::string& id, const json& meta,
              const std::optional<json>& content = std::nullopt) {
    writeFile(store / (id + ".metadata"), meta.dump());
    if (content) writeFile(store / (id + ".content"), content->dump());
}

// The parent is the id of another document, not its visible name, and an empty one puts the folder
// at the top level.
json folderMeta(const std::string& name, const std::string& parent = "") {
    return {{"type", "CollectionType"}, {"visibleName", name}, {"parent", parent}};
}

// Two notebooks with the same name would collapse into the later one, so each document in a test
// needs its own visible name.
std::map<std::string, Notebook> byName(const std::vector<Notebook>& notebooks) {
    std::map<std::string, Notebook> map;
    for (const auto& notebook : notebooks) map[notebook.name] = notebook;
    return map;
}

// Keeps the order of the pages, so comparing the result also checks how they were sorted.
std::vector<std::string> ids(const std::vector<NotebookPage>& pages) {
    std::vector<std::string> result;
    for (const auto& page : pages) result.push_back(page.id);
    return result;
}

// A folder path is found by following parent ids upwards, so a parent of "y2024" gives /Work/2024.
// A chain that reaches the trash, a deleted folder or a cycle drops the notebook, while an unknown
// parent id puts it in the root.
TEST(XochitlStore, FolderPathsTrashAndDeletion) {
    TempDir store;
    document(store.path(), "work", folderMeta("Work"));
    document(store.path(), "y2024", folderMeta("2024", "work"));
    document(store.path(), "binned", folderMeta("Old", "trash"));
    document(store.path(), "gone", {{"type", "CollectionType"}, {"visibleName", "Gone"}, {"deleted", true}});
    // These two folders name each other as parent. A walk up the chain never meets the root here,
    // so the lookup has to notice the cycle to end at all.
    document(store.path(), "loopA", folderMeta("A", "loopB"));
    document(store.path(), "loopB", folderMeta("B", "loopA"));
    document(store.path(), "plain", {{"visibleName", "Plain folder"}});
    struct Case {
        std::string name, parent;
        std::optional<std::string> folder;  // absent: left out
    };
    const std::vector<Case> cases{
        {"Top", "", "/"},
        {"Deep", "y2024", "/Work/2024"},
        {"Trashed", "trash", std::nullopt},
        {"InTrashedFolder", "binned", std::nullopt},
        {"InDeletedFolder", "gone", std::nullopt},
        {"InLoop", "loopA", std::nullopt},
        {"Orphan", "no-such-folder", "/"},
        {"UnderDocument", "plain", "/Plain folder"},
    };
    // The file id differs from the visible name, so the later check on "Top" can tell whether the
    // notebook's id comes from the file name.
    for (const auto& c : cases) document(store.path(), "id-" + c.name, {{"visibleName", c.name}, {"parent", c.parent}});
    document(store.path(), "deleted", {{"visibleName", "Deleted"}, {"deleted", true}});
    // Text in "deleted" is not the boolean true, so this document stays in the list.
    document(store.path(), "falseDeleted", {{"visibleName", "Kept"}, {"deleted", "yes"}});

    auto notebooks = byName(XochitlStore(store.path()).notebooks());
    for (const auto& c : cases) {
        // The count is asserted before operator[] is used, because operator[] would insert an
        // empty notebook for a missing name.
        ASSERT_EQ(notebooks.count(c.name), c.folder ? 1u : 0u) << c.name;
        if (c.folder) {
            EXPECT_EQ(notebooks[c.name].folder, *c.folder) << c.name;
        }
    }
    EXPECT_EQ(notebooks.count("Deleted"), 0u);
    EXPECT_EQ(notebooks["Kept"].folder, "/");
    // Folders only supply path parts and must not come back as notebooks themselves.
    for (const char* folder : {"Work", "2024", "Old", "Gone", "A", "B"})
        EXPECT_EQ(notebooks.count(folder), 0u) << folder;
    EXPECT_EQ(notebooks["Top"].id, "id-Top");
    EXPECT_EQ(notebooks.count("Plain folder"), 1u);  // no type: a document, also when named as a parent
}

// The fields of n1 hold numbers where text or a boolean belongs, and each falls back as if it were
// missing: the name becomes the id, the parent the root, the type a document and the date nothing.
// The number 1 in "deleted" does not delete it.
TEST(XochitlStore, MetadataValuesOfTheWrongKindCountAsAbsent) {
    TempDir store;
    document(store.path(), "n1",
             {{"visibleName", 7}, {"parent", 3}, {"deleted", 1}, {"type", 2}, {"lastModified", 750}});
    // One file is not JSON and the other is JSON but not an object. Both are skipped without
    // ending the scan, which leaves n1 alone in the result.
    writeFile(store / "broken.metadata", "{not json");
    writeFile(store / "array.metadata", "[1]");
    auto notebooks = XochitlStore(store.path()).notebooks();
    ASSERT_EQ(notebooks.size(), 1u);
    EXPECT_EQ(notebooks[0].name, "n1");
    EXPECT_EQ(notebooks[0].folder, "/");
    EXPECT_EQ(notebooks[0].kind, "notebook");
    EXPECT_FALSE(notebooks[0].modified);
    EXPECT_TRUE(notebooks[0].pages.empty());
}

// The whole text must parse as a number of milliseconds that a date can hold. A JSON number, a
// leading blank, trailing letters or empty text gives no date instead of an error, and so does
// "1e308", although it is a finite double.
TEST(XochitlStore, LastModifiedIsMillisecondsInText) {
    struct Case {
        json value;
        std::optional<double> seconds;
    };
    // A sign, an exponent and fractions of a second are accepted: "1.5e3" is 1500 milliseconds and
    // so 1.5 seconds, and "1718123456250" keeps its last 250 milliseconds as .25.
    const std::vector<Case> cases{{"750", 0.75},          {"1718123456250", 1718123456.25},
                                  {"+1000", 1.0},         {"1.5e3", 1.5},
                                  {750, std::nullopt},    {"12abc", std::nullopt},
                                  {" 750", std::nullopt}, {"", std::nullopt},
                                  {"nan", std::nullopt},  {"inf", std::nullopt},
                                  {"1e308", std::nullopt}};
    for (const auto& c : cases) {
        TempDir store;
        document(store.path(), "n", {{"lastModified", c.value}});
        auto notebooks = XochitlStore(store.path()).notebooks();
        ASSERT_EQ(notebooks.size(), 1u);
        // Both optionals must agree before either is dereferenced below; the ASSERT ends the test
        // if they differ.
        ASSERT_EQ(notebooks[0].modified.has_value(), c.seconds.has_value()) << c.value.dump();
        if (c.seconds) {
            EXPECT_DOUBLE_EQ(unixSeconds(*notebooks[0].modified), *c.seconds) << c.value.dump();
        }
    }
}

// Pages under "cPages" are sorted by the text in idx.value, and the sort must be stable. That list
// wins over the top-level "pages" even when it is empty, but not when its entries are no objects,
// as in the case that yields p1.
TEST(XochitlStore, PageOrder) {
    auto page = [](const std::string& id, const std::string& key) {
        return json{{"id", id}, {"idx", {{"value", key}}}};
    };
    struct Case {
        const char* name;
        json content;
        std::vector<std::string> expected;
    };
    // Keys compare by code point, so "B" (0x42) precedes "a" (0x61). A page is deleted as soon as
    // it has a "deleted" key, even with null or a value of 0. A missing id reads as empty text and
    // keeps its page. Ids that would not stay a single file name, such as "..", "a/b" or one
    // holding a NUL byte, are dropped, while "..x" is an ordinary name; the NUL id is built with
    // an explicit length, or it would end at the "n".
    const std::vector<Case> cases{
        {"sorted by key",
         {{"cPages", {{"pages", {page("c", "bc"), page("a", "ba"), page("b", "bb")}}}}},
         {"a", "b", "c"}},
        {"equal keys keep array order",
         {{"cPages", {{"pages", {page("x", "b"), page("y", "a"), page("z", "b")}}}}},
         {"y", "x", "z"}},
        {"code point order",
         {{"cPages", {{"pages", {page("lower", "a"), page("upper", "B"), page("umlaut", "\xc3\xa4")}}}}},
         {"upper", "lower", "umlaut"}},
        {"deleted whatever it holds",
         {{"cPages",
           {{"pages",
             {page("a", "a"), json{{"id", "d"}, {"deleted", nullptr}}, page("b", "b"),
              json{{"id", "e"}, {"deleted", {{"value", 0}}}}}}}}},
         {"a", "b"}},
        {"missing id and key", {{"cPages", {{"pages", {json{{"idx", {{"value", "b"}}}}, json::object()}}}}}, {"", ""}},
        {"empty cPages wins", {{"cPages", {{"pages", json::array()}}}, {"pages", {"p1"}}}, {}},
        {"top-level list", {{"pages", {"p2", "p1"}}}, {"p2", "p1"}},
        {"cPages without objects", {{"cPages", {{"pages", {"q"}}}}, {"pages", {"p1"}}}, {"p1"}},
        {"top-level list of mixed kinds", {{"pages", {"p1", 2}}}, {}},
        {"nothing", json::object(), {}},
        {"unsafe ids skipped",
         {{"cPages",
           {{"pages",
             {page("../x", "a"), page("ok", "b"), page(".", "c"), page("..", "d"), page(std::string("n\0ul", 4), "e"),
              page("a/b", "f"), page("..x", "g")}}}}},
         {"ok", "..x"}},
        {"unsafe top-level ids skipped", {{"pages", {"..", "p/q", "p"}}}, {"p"}},
    };
    for (const auto& c : cases) EXPECT_EQ(XochitlStore::pageIds(c.content), c.expected) << c.name;
}

TEST(XochitlStore, PagesTakeTheirOwnDatesAndInkFiles) {
    TempDir store;
    // "modifed" is tried before "modified", so p1 gets 2000 and not 9000, and p2 falls through to
    // 3000 because "soon" is no number. Dates are gathered by page id over all entries, deleted
    // ones too: p3's own 4000 is not text and is ignored, and its deleted duplicate supplies 6000.
    json content = {{"fileType", "pdf"},
                    {"cPages",
                     {{"pages",
                       {{{"id", "p1"}, {"idx", {{"value", "a"}}}, {"modifed", "2000"}, {"modified", "9000"}},
                        {{"id", "p2"}, {"idx", {{"value", "b"}}}, {"modifed", "soon"}, {"modified", "3000"}},
                        {{"id", "p3"}, {"idx", {{"value", "c"}}}, {"modified", 4000}},
                        {{"id", "p4"}, {"idx", {{"value", "d"}}}, {"deleted", true}, {"modified", "5000"}},
                        {{"id", "p3"}, {"deleted", true}, {"modified", "6000"}}}}}}};
    document(store.path(), "nb", {{"visibleName", "Book"}, {"lastModified", "1000"}}, content);
    writeFile(store / "nb" / "p1.rm", "ink");
    writeFile(store / "nb" / "p3.rm", "ink");
    fs::create_directories(store / "nb" / "p2.rm");  // a folder is no ink file

    auto notebooks = XochitlStore(store.path()).notebooks();
    ASSERT_EQ(notebooks.size(), 1u);
    const auto& nb = notebooks[0];
    EXPECT_EQ(nb.kind, "pdf");
    ASSERT_EQ(ids(nb.pages), (std::vector<std::string>{"p1", "p2", "p3"}));
    struct Expected {
        double seconds;
        bool file;
    };
    const std::vector<Expected> expected{{2.0, true}, {3.0, false}, {6.0, true}};
    for (size_t i = 0; i < expected.size(); ++i) {
        // Page numbers start at 1, one above the vector index.
        EXPECT_EQ(nb.pages[i].number, static_cast<int64_t>(i + 1));
        EXPECT_DOUBLE_EQ(unixSeconds(*nb.pages[i].modified), expected[i].seconds) << i;
        EXPECT_EQ(nb.pages[i].file.has_value(), expected[i].file) << i;
    }
    EXPECT_EQ(nb.pages[0].file, store / "nb" / "p1.rm");
    // The five entries give four dates: the deleted p4 still has one, and both p3 entries share
    // one.
    EXPECT_EQ(XochitlStore::pageModified(content).size(), 4u);
}

// A plain list of ids carries no dates, so each page falls back to the notebook's lastModified.
TEST(XochitlStore, TopLevelPagesTakeTheNotebookDate) {
    TempDir store;
    document(store.path(), "nb", {{"lastModified", "1000"}}, json{{"pages", {"a", "b"}}});
    auto notebooks = XochitlStore(store.path()).notebooks();
    ASSERT_EQ(notebooks[0].pages.size(), 2u);
    for (const auto& page : notebooks[0].pages) EXPECT_EQ(page.modified, notebooks[0].modified);
    EXPECT_EQ(notebooks[0].pages[1].number, 2);
}

// Content that is an array instead of an object costs the notebook its pages and leaves the kind
// at its default, but the notebook is still listed. A missing store must throw, or it would look
// like an empty one.
TEST(XochitlStore, BrokenContentGivesNoPagesAndUnlistableStoreFails) {
    TempDir store;
    document(store.path(), "nb", {{"visibleName", "B"}});
    writeFile(store / "nb.content", "[\"p\"]");
    auto notebooks = XochitlStore(store.path()).notebooks();
    ASSERT_EQ(notebooks.size(), 1u);
    EXPECT_TRUE(notebooks[0].pages.empty());
    EXPECT_EQ(notebooks[0].kind, "notebook");
    EXPECT_THROW(XochitlStore(store / "missing").notebooks(), fs::filesystem_error);
}

// The second constructor argument is the boundary, here the library directory that contains the
// store. What counts is where a link ends: a target elsewhere in the library may be used, while
// one outside it is treated as absent.
TEST(XochitlStore, NeverReadsThroughALinkThatLeavesTheBoundary) {
    TempDir outside, library;
    const fs::path store = library / "store";
    document(outside.path(), "secret", {{"visibleName", "Secret"}}, json{{"pages", {"p"}}});
    writeFile(outside / "secret" / "p.rm", "ink");
    writeFile(outside / "page.rm", "ink");
    fs::create_directories(store);
    fs::create_symlink(outside / "secret.metadata", store / "secret.metadata");
    document(store, "inner", {{"visibleName", "Inner"}}, json{{"pages", {"out", "in", "dirlink"}}});
    writeFile(library / "shared.rm", "ink");
    fs::create_directories(store / "inner");
    fs::create_symlink(outside / "page.rm", store / "inner" / "out.rm");
    fs::create_symlink(library / "shared.rm", store / "inner" / "in.rm");
    document(store, "viaFolder", {{"visibleName", "Via"}}, json{{"pages", {"p"}}});
    // Here the link is the notebook's directory, and the p.rm behind it is a regular file.
    // Checking only the last path component would miss that it lies outside the boundary.
    fs::create_directory_symlink(outside / "secret", store / "viaFolder");

    auto notebooks = byName(XochitlStore(store, library.path()).notebooks());
    EXPECT_EQ(notebooks.count("Secret"), 0u);
    const auto& inner = notebooks.at("Inner");
    EXPECT_FALSE(inner.pages[0].file);
    // The page reports the path of the link inside the store, not the shared.rm it resolves to.
    EXPECT_EQ(inner.pages[1].file, store / "inner" / "in.rm");
    EXPECT_FALSE(inner.pages[2].file);
    EXPECT_FALSE(notebooks.at("Via").pages[0].file);
}

}  // namespace
}  // namespace tavrin
