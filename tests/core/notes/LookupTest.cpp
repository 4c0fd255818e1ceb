/*
 * Checks how the note service finds notebooks by id, path or name, filters them by folder and
 * lists the recent ones. The main tests share one library that is full of near misses: equal names
 * in two folders, names that differ in case, an id that is also a name, and a folder whose name
 * begins like another's. Its notebooks have no pages, so the recogniser has nothing to do.
 * Separate tests pin the wording and equality of failures, the answers for an empty library and
 * the default place for corrections.
 */
#include "NotesFixture.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
using test::NotebookSpec;
using test::NotesHome;
using Failure = NoteService::Failure;

// Keeps the order of the notebooks, so comparisons with it check the sorting too.
std::vector<std::string> paths(const std::vector<Notebook>& notebooks) {
    std::vector<std::string> out;
    for (const auto& notebook : notebooks) out.push_back(notebook.path());
    return out;
}

// The texts are compared in full, so a changed word in a message has to be changed here as well.
TEST(NoteServiceFailure, MessagesWordForWord) {
    const std::vector<std::pair<Failure, std::string>> cases{
        {Failure::notFound("Diary"), "No notebook matches \"Diary\". List them with list_notebooks."},
        {Failure::ambiguous("meeting", {"/Private/Meeting", "/Work/Meeting"}),
         "\"meeting\" matches several notebooks: /Private/Meeting, /Work/Meeting. Use the id or full path."},
        {Failure::noSuchPage("Diary", 12), "Diary has no page 12."},
        {Failure::blankPage("Diary", 12), "Page 12 of Diary is blank; there is nothing to correct."},
        {Failure::noCorrection("Diary", 12), "Page 12 of Diary has no correction."},
        {Failure::noSync(),
         "No source to sync from. Connect the tablet in the Tavrin app (or `tavrin device connect`), or install and "
         "pair ddvk/rmapi for the cloud."},
        {Failure::noCorrector(),
         "No AI engine is set up. Choose one in the Tavrin app (Settings \u2192 AI correction) or with `tavrin config "
         "set ai ollama|anthropic|openai|brevot`."},
        {Failure::stalePage("Diary", 3),
         "Page 3 of Diary changed and could not be recognised again, so a correction would not show; try again once "
         "the page reads."},
    };
    for (const auto& [failure, message] : cases) EXPECT_EQ(failure.what(), message);
    // The constant and the text carried by noSync() have to stay the same.
    EXPECT_EQ(Failure::noSync().what(), Failure::noSyncMessage);
    // Failures compare by value: two built separately from the same arguments are equal, while
    // another kind with the same notebook and page is not.
    EXPECT_EQ(Failure::noSuchPage("A", 1), Failure::noSuchPage("A", 1));
    EXPECT_FALSE(Failure::noSuchPage("A", 1) == Failure::blankPage("A", 1));
}

class Lookup : public ::testing::Test {
protected:
    void SetUp() override {
        home.folder("work", "Work");
        home.folder("private", "Private");
        home.folder("w2024", "2024", "work");
        // "Workshop" begins with "Work" but is not inside it. A filter that compared bare prefixes
        // would bring in Tools under "Work".
        home.folder("workshop", "Workshop");
        home.notebook({"m-work", "Meeting", "work", {}, 1000});
        home.notebook({"m-private", "Meeting", "private", {}, 5000});
        // These two differ in the case of the first letter and have no date, so they serve the
        // ambiguity test and the undated end of recent().
        home.notebook({"plan-upper", "Plan", "work", {}, std::nullopt});
        home.notebook({"plan-lower", "plan", "private", {}, std::nullopt});
        home.notebook({"Meeting", "Résumé", "", {}, 3000});  // its id is another notebook's name
        // Has the same date as Résumé, so that recent() must decide between them by path.
        home.notebook({"deep", "Deep", "w2024", {}, 3000});
        home.notebook({"shop", "Tools", "workshop", {}, std::nullopt});
        home.notebook({"trail", "Trail ", "", {}, std::nullopt});
        service = home.service(std::make_shared<test::FakeRecognizer>());
    }
    NotesHome home;
    // Declared after home and so destroyed before it, while the folders the service works on still
    // have their owner.
    std::unique_ptr<NoteService> service;
};

TEST_F(Lookup, AddressesResolveAsTheRulesSay) {
    struct Case {
        std::string address;
        std::optional<std::string> found;  // the notebook's path; absent when it fails
    };
    // Ids win over names, as "Meeting" shows. Paths need their leading slash, and a match in the
    // same case is not required: "/work/meeting" and "résumé" are both found. Accents and trailing
    // spaces do count.
    const std::vector<Case> cases{
        {"m-work", "/Work/Meeting"},
        {"Meeting", "/Résumé"},  // the id wins over two names
        {"/Work/Meeting", "/Work/Meeting"},
        {"/work/meeting", "/Work/Meeting"},  // loose pass over paths
        {"Work/Meeting", std::nullopt},
        {"résumé", "/Résumé"},
        {"Resume", std::nullopt},  // accents count
        {"Trail", std::nullopt},   // a trailing space is part of the name
        {"Trail ", "/Trail "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        if (c.found) {
            EXPECT_EQ(service->notebook(c.address).path(), *c.found);
        } else {
            // Just the type is checked here; the two lookups after the loop look at what the
            // failure holds.
            EXPECT_THROW(service->notebook(c.address), Failure);
        }
    }
    try {
        // In lower case this is not the id "Meeting", so it falls through to the names and matches
        // two of them. The failure lists them in path order, although the one in Work was created
        // first.
        service->notebook("meeting");
        // FAIL() records the failure and leaves the test, so a lookup that finds a notebook cannot
        // pass unnoticed.
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::ambiguous("meeting", {"/Private/Meeting", "/Work/Meeting"}));
    }
    try {
        service->notebook("Plan");  // one of them matches with the same case: still ambiguous
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::ambiguous);
    }
}

TEST_F(Lookup, FoldersSelectThemselvesAndTheirSubfolders) {
    // The leading slash may be left out here, unlike in an address, but a trailing slash selects
    // nothing. "Work" takes in the nested 2024 folder and leaves out Workshop.
    const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases{
        {"Work", {"/Work/2024/Deep", "/Work/Meeting", "/Work/Plan"}},
        {"/Work", {"/Work/2024/Deep", "/Work/Meeting", "/Work/Plan"}},
        {"/Work/", {}},
        {"/Work/2024", {"/Work/2024/Deep"}},
    };
    for (const auto& [folder, expected] : cases) EXPECT_EQ(paths(service->notebooks(folder)), expected) << *folder;
    // No folder, an empty one and "/" all mean the whole library, with its eight notebooks.
    EXPECT_EQ(service->notebooks().size(), 8u);
    EXPECT_EQ(service->notebooks("").size(), 8u);
    EXPECT_EQ(service->notebooks("/").size(), 8u);
}

TEST_F(Lookup, RecentSortsByDateThenPath) {
    // The dates are 5000, 3000, 3000 and 1000, newest first. Résumé comes before Deep because
    // their dates are equal and "/Résumé" sorts before "/Work/2024/Deep".
    EXPECT_EQ(paths(service->recent(4)),
              (std::vector<std::string>{"/Private/Meeting", "/Résumé", "/Work/2024/Deep", "/Work/Meeting"}));
    EXPECT_EQ(paths(service->recent(100)).back(), "/Workshop/Tools");  // undated last, in path order
    EXPECT_EQ(service->recent(100).size(), 8u);
    EXPECT_TRUE(service->recent(0).empty());
    // A limit of zero or below gives an empty list and is not an error.
    EXPECT_TRUE(service->recent(-5).empty());
}

// The home creates its library folder, so this is a library that exists but holds nothing. Listing
// it gives empty results; just the lookup of a single notebook fails.
TEST(LookupEmpty, EmptyLibrary) {
    NotesHome home;
    auto service = home.service(std::make_shared<test::FakeRecognizer>());
    EXPECT_TRUE(service->notebooks().empty());
    EXPECT_TRUE(service->recent(3).empty());
    EXPECT_THROW(service->notebook("x"), Failure);
}

TEST(NoteServiceConstruction, WithoutAStoreUsesTheCorrectionsFolderBesideTheIndex) {
    NotesHome home;
    // The last argument given, std::nullopt, is followed by default options, and no correction
    // store is passed. The index lies in "index" under the home, so the corrections end up in its
    // sibling "corrections".
    NoteService service(Library(home.library(), home.home() / "cache"), NoteIndex(home.indexFolder()),
                        std::make_shared<test::FakeRecognizer>(), nullptr, std::nullopt, false, std::nullopt, nullptr,
                        std::nullopt);
    EXPECT_EQ(service.corrections().directory(), home.home() / "corrections");
}

}  // namespace
}  // namespace tavrin
