// Whole-program runs: arguments in, standard output, standard error and exit status out.
#include "cli/Usage.h"
#include "core/notes/NoteService.h"
#include "support/CliFixture.h"

#include <nlohmann/json.hpp>

namespace tavrin::test::cli {
namespace {

// One row of a table: the arguments after the program name and the exact text and exit status they
// must give.
struct Case {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

class CommandTable : public CliFixture {
protected:
    void SetUp() override {
        // The base fixture goes first, since the folder and notebooks are added to what it
        // prepares.
        CliFixture::SetUp();
        addFolder("f-work", "Work");
        // The page without text is a blank one: it counts among the 3 pages of Meeting but not
        // among the pages with ink, and it cannot be corrected.
        addNotebook("nb-meeting", "Meeting",
                    {"Meeting notes about the budget", "Second page with the plan", std::nullopt}, "f-work");
        addNotebook("nb-ideas", "Ideas", {"Ideas for the garden"});
    }

    // Runs the rows in order against the same home folder, so a row sees whatever an earlier one
    // wrote. A mismatch does not stop the table.
    void check(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            const auto outcome = tavrin(c.arguments);
            // Brackets around each argument keep empty ones and those with spaces readable in a
            // failure message.
            std::string words;
            for (const auto& word : c.arguments) words += " [" + word + "]";
            EXPECT_EQ(outcome.out, c.out) << "tavrin" << words;
            EXPECT_EQ(outcome.err, c.err) << "tavrin" << words;
            EXPECT_EQ(outcome.status, c.status) << "tavrin" << words;
        }
    }
};

// Taken from the program's own function, so the tables check where the usage text goes and not its
// wording. The full name is needed because plain cli means tavrin::test::cli in here.
const std::string usage = tavrin::cli::usageText() + "\n";

// The form of a failed command's standard error: program name, message, one line end. Unknown
// commands do not fit it, as the usage text follows their message.
std::string failure(const std::string& message) {
    return "tavrin: " + message + "\n";
}

// Asked-for help goes to standard output with status 0, while an unknown word sends the same text
// to standard error with status 1. Command names are case-sensitive, so HELP is unknown.
TEST_F(CommandTable, HelpAndUnknownWords) {
    check({
        {{}, usage, "", 0},
        {{"--json"}, usage, "", 0},
        {{"help"}, usage, "", 0},
        {{"-h"}, usage, "", 0},
        {{"--help", "--json"}, usage, "", 0},
        {{"HELP"}, "", "tavrin: unknown command HELP\n\n" + usage, 1},
        {{"Help", "me"}, "", "tavrin: unknown command Help\n\n" + usage, 1},
        {{"lists"}, "", "tavrin: unknown command lists\n\n" + usage, 1},
    });
}

// Entries come in path order, /Ideas before /Work/Meeting, and the slash before a folder name may
// be left out. A folder that does not exist is an empty listing, not a failure. Status counts 3
// pages with ink out of 4, because the third page of Meeting is blank.
TEST_F(CommandTable, ListingAndStatus) {
    const std::string meeting = "/Work/Meeting  (3 pages, notebook)  nb-meeting\n";
    const std::string ideas = "/Ideas  (1 pages, notebook)  nb-ideas\n";
    check({
        {{"list"}, ideas + meeting, "", 0},
        {{"list", "--folder", "/Work"}, meeting, "", 0},
        {{"list", "--folder", "Work"}, meeting, "", 0},
        {{"list", "--folder", "/Nothing"}, "\n", "", 0},
        {{"list", "--json", "--folder", "/Nothing"}, "[]\n", "", 0},
        {{"status"},
         "library      " + library().string() +
             "\nnotebooks    2\npages        3 with ink, 0 not recognised yet\nlast sync    never\nsource       none\n",
         "",
         0},
    });
}

// Words match in either case and need not be neighbours. A limit of zero or below gives no
// matches, whereas one that is not a number does not hold back the result. An option and its value
// are taken out before the words are counted, so "--limit 5" alone leaves nothing to search for.
TEST_F(CommandTable, Search) {
    check({
        {{"search"}, "", failure("search needs words to find"), 1},
        {{"search", "--limit", "5"}, "", failure("search needs words to find"), 1},
        {{"search", "budget"}, "/Work/Meeting p.1: Meeting notes about the budget\n", "", 0},
        {{"search", "BUDGET", "notes"}, "/Work/Meeting p.1: Meeting notes about the budget\n", "", 0},
        {{"search", "--limit", "0", "budget"}, "no matches\n", "", 0},
        {{"search", "budget", "--limit", "-3"}, "no matches\n", "", 0},
        {{"search", "budget", "--limit", "x"}, "/Work/Meeting p.1: Meeting notes about the budget\n", "", 0},
        {{"search", "budget", "--limit"}, "no matches\n", "", 0},  // the query is "budget --limit"
        {{"search", "the"},
         "/Ideas p.1: Ideas for the garden\n/Work/Meeting p.1: Meeting notes about the budget\n"
         "/Work/Meeting p.2: Second page with the plan\n",
         "",
         0},
    });
}

// Pages come out in the order asked for, repeats included: "2, 1,x,,2" gives pages 2, 1 and 2,
// with spaces, empty parts and non-numbers dropped. If nothing usable is left the result is empty
// rather than the whole notebook. A number past the last page fails, but the blank page 3 is a
// bare heading.
TEST_F(CommandTable, Read) {
    const std::string one = "## Page 1\n\nMeeting notes about the budget";
    const std::string two = "## Page 2\n\nSecond page with the plan";
    check({
        {{"read"}, "", failure("read needs a notebook"), 1},
        {{"read", "--pages", "1"}, "", failure("read needs a notebook"), 1},
        {{"read", "Meeting", "--pages", "2, 1,x,,2"}, two + "\n\n" + one + "\n\n" + two + "\n", "", 0},
        {{"read", "/Work/Meeting", "--pages", "1"}, one + "\n", "", 0},
        {{"read", "meeting", "ignored", "--pages", "1"}, one + "\n", "", 0},
        {{"read", "Meeting", "--pages", "x"}, "\n", "", 0},
        {{"read", "Meeting", "--pages", "x", "--json"}, "[]\n", "", 0},
        {{"read", "Meeting", "--pages", "3"}, "## Page 3\n\n\n", "", 0},
        {{"read", "Meeting", "--pages", "4"}, "", failure(NoteService::Failure::noSuchPage("Meeting", 4).what()), 1},
        {{"read", "Nowhere"}, "", failure(NoteService::Failure::notFound("Nowhere").what()), 1},
    });
}

// A page that is not a number gets the same answer as a missing one; a number is looked up, so
// page 9 fails as no such page. Unlike read, which ignores a surplus word, correct, approve and
// discard reject it.
TEST_F(CommandTable, ArgumentChecksOfThePageCommands) {
    const std::string correctUsage = "usage: tavrin correct <notebook> <page> [--text \"…\" | --ai]";
    check({
        {{"image"}, "", failure("image needs a notebook and a page number"), 1},
        {{"image", "Meeting", "three"}, "", failure("image needs a notebook and a page number"), 1},
        {{"image", "Meeting", "9"}, "", failure(NoteService::Failure::noSuchPage("Meeting", 9).what()), 1},
        {{"correct", "Meeting"}, "", failure(correctUsage), 1},
        {{"correct", "Meeting", "two", "--text", "x"}, "", failure(correctUsage), 1},
        {{"correct", "Meeting", "2", "extra", "--text", "x"}, "", failure(correctUsage), 1},
        {{"correct", "Meeting", "3", "--text", "x"},
         "",
         failure(NoteService::Failure::blankPage("Meeting", 3).what()),
         1},
        {{"approve", "Meeting"}, "", failure("usage: tavrin approve <notebook> <page>"), 1},
        {{"discard", "Meeting", "1", "2"}, "", failure("usage: tavrin discard <notebook> <page>"), 1},
        {{"approve", "Meeting", "1"}, "", failure(NoteService::Failure::noCorrection("Meeting", 1).what()), 1},
        {{"discard", "Meeting", "2"}, "", failure(NoteService::Failure::noCorrection("Meeting", 2).what()), 1},
        {{"vocabulary", "add"}, "", failure("usage: tavrin vocabulary [add|remove <word>]"), 1},
        {{"vocabulary", "add", "two", "words"}, "", failure("usage: tavrin vocabulary [add|remove <word>]"), 1},
        {{"vocabulary", "list"}, "", failure("usage: tavrin vocabulary [add|remove <word>]"), 1},
    });
}

// Having nothing to show is a success with a sentence of its own in plain text and an empty array
// in JSON. The index run steps through the three pages with ink, with progress on standard error,
// and recognises none because they were recognised before.
TEST_F(CommandTable, QuietLibrary) {
    check({
        {{"review"}, "nothing to review\n", "", 0},
        {{"review", "--days", "7"}, "nothing to review\n", "", 0},
        {{"review", "--json"}, "[]\n", "", 0},
        {{"learning"}, "0 confirmed corrections, 0 waiting for review\nvocabulary: (none yet)\n", "", 0},
        {{"vocabulary"}, "(no personal words yet)\n", "", 0},
        {{"vocabulary", "--json"}, "[]\n", "", 0},
        {{"index"}, "0 pages recognised\n", "\rrecognising 1/3\rrecognising 2/3\rrecognising 3/3\n", 0},
    });
}

// The fixture offers no sync, no AI corrector and no export folder, and each lack has its own
// message. When --ai and --text are given together, --ai decides, so the run fails although a text
// is there.
TEST_F(CommandTable, CommandsWhoseServicePartsAreMissing) {
    check({
        {{"sync"}, "", failure(NoteService::Failure::noSyncMessage), 1},
        {{"correct", "Meeting", "2", "--ai", "--text", "x"},
         "",
         failure(NoteService::Failure::noCorrector().what()),
         1},
        // Without an engine the run fails before it looks for the notebook.
        {{"correct", "Nowhere", "2", "--ai"}, "", failure(NoteService::Failure::noCorrector().what()), 1},
        {{"export"}, "", failure("no export folder: pass --to DIR or run `tavrin config set export DIR`"), 1},
        {{"export", "--no-pdf"},
         "",
         failure("no export folder: pass --to DIR or run `tavrin config set export DIR`"),
         1},
    });
}

// The end of standard input is the normal end of the server, so it leaves with status 0 and prints
// nothing; extra words are ignored.
TEST_F(CommandTable, McpWithEmptyInputEndsAtOnce) {
    check({{{"mcp"}, "", "", 0}, {{"mcp", "extra", "--json"}, "", "", 0}});
}

}  // namespace
}  // namespace tavrin::test::cli
