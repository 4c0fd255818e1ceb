/*
 * Defines the tool catalogue of the MCP server and connects it to NoteService. Each factory
 * returns a Tool whose schema tells clients what to send and whose handler reads the arguments,
 * calls the service and wraps the answer. The handlers capture shared_ptr copies of one service,
 * which therefore lives at least as long as the tools. Minimum and maximum in a schema inform the
 * client; the handlers pass numbers on as read. Failures are thrown and become error results in
 * Tool::call. table() binds the service and builds the catalogue for a given client name source.
 */
#include "mcp/Tools.h"

#include "core/notes/NoteService.h"
#include "core/util/Base64.h"
#include "core/util/Paths.h"
#include "mcp/NotebookMarkdown.h"

#include <filesystem>
#include <string>
#include <utility>

namespace tavrin::mcp::Tools {
namespace {

using Service = std::shared_ptr<NoteService>;

// Builds an argument schema of type object. The "required" key is added only for a non-empty list,
// so a tool whose arguments are all optional has none.
JSONValue schema(JSONValue::Object properties, std::vector<std::string> required = {}) {
    auto value = JSONValue::object({{"type", "object"}, {"properties", JSONValue(std::move(properties))}});
    if (!required.empty()) {
        JSONValue::Array names(required.begin(), required.end());
        value.set("required", JSONValue(std::move(names)));
    }
    return value;
}

// The page list schema shared by read_notebook and auto_correct. Only the description is a
// parameter, because the list means something different to each tool.
JSONValue pageListSchema(std::string description) {
    return JSONValue::object({
        {"type", "array"},
        {"items", JSONValue::object({{"type", "integer"}, {"minimum", 1}})},
        {"description", std::move(description)},
    });
}

// Turns notebooks into the summary records that list_notebooks sends, one for one and in the given
// order.
std::vector<NotebookSummary> summaries(const std::vector<Notebook>& notebooks) {
    std::vector<NotebookSummary> result;
    result.reserve(notebooks.size());
    for (const auto& notebook : notebooks) result.emplace_back(notebook);
    return result;
}

Tool listNotebooks(Service service) {
    return {
        .name = "list_notebooks",
        .title = "List notebooks",
        .description =
            "List the notebooks and annotated documents on the reMarkable, with folder, id, page count "
            "and last change. Optionally only those under a folder.",
        .schema = schema(
            {{"folder", JSONValue::object({{"type", "string"},
                                           {"description", "Folder path such as \"/Work\"; includes subfolders."}})}}),
        .readOnly = true,
        .run =
            [service](const JSONValue& arguments) {
                // A folder that is absent or not a string becomes nullopt, and the service is then
                // asked without a filter.
                auto folder = Tool::optionalText(arguments, "folder");
                // Structured content in MCP is a JSON object, so the bare list is put under a key.
                return Tool::json(summaries(service->notebooks(folder)), "notebooks");
            },
    };
}

Tool searchNotes(Service service) {
    return {
        .name = "search_notes",
        .title = "Search handwriting",
        .description =
            "Full-text search over the recognised handwriting. Every word of the query must occur on "
            "the page (case and accents ignored). Returns notebook, page number and a snippet; "
            "pendingPages counts pages not recognised yet.",
        .schema = schema(
            {
                {"query", JSONValue::object({{"type", "string"}, {"description", "Words to find."}})},
                {"limit", JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 100}, {"default", 20}})},
            },
            {"query"}),
        .readOnly = true,
        .run =
            [service](const JSONValue& arguments) {
                // Only an empty query is refused here; one made of spaces passes, because
                // required() does not trim.
                auto query = Tool::required(arguments, "query");
                // Nothing fills in schema defaults, so a missing or unusable limit becomes 20
                // here. The number repeats the schema's default, and the two have to change
                // together.
                auto limit = Tool::optionalInt(arguments, "limit").value_or(20);
                return Tool::json(service->search(query, limit));
            },
    };
}

Tool readNotebook(Service service) {
    return {
        .name = "read_notebook",
        .title = "Read a notebook",
        .description =
            "The recognised handwriting of a notebook as Markdown, one section per page. Recognises new "
            "or changed pages first, which takes a few seconds each.",
        .schema = schema(
            {
                {"notebook", Tool::notebookArgument()},
                {"pages", pageListSchema("1-based page numbers; all pages when left out.")},
            },
            {"notebook"}),
        .readOnly = true,
        .run =
            [service](const JSONValue& arguments) {
                auto address = Tool::required(arguments, "notebook");
                auto notebook = service->notebook(address);
                // Without an array, pageList gives nullopt and the service gets no page choice. An
                // array with no usable number is passed on as an empty list, which is a different
                // request.
                auto pages = service->read(notebook, Tool::pageList(arguments));
                // Sent as text alone, without structured content, since the answer is a document
                // and not a record.
                return Tool::text(Markdown::notebook(notebook, pages));
            },
    };
}

// Renders one page as a picture with a caption. Unlike the other tools it assembles the result
// itself, because Tool::text produces a single text item.
Tool getPageImage(Service service) {
    return {
        .name = "get_page_image",
        .title = "Show a page",
        .description =
            "A page rendered as a PNG image, to read handwriting yourself where recognition is unsure, "
            "or to see drawings and diagrams.",
        .schema = schema(
            {
                {"notebook", Tool::notebookArgument()},
                {"page",
                 JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"description", "1-based page number."}})},
                {"scale", JSONValue::object({{"type", "number"},
                                             {"minimum", 0.1},
                                             {"maximum", 2},
                                             {"default", 0.8},
                                             {"description", "1 = the tablet's 1404\u00d71872 pixels."}})},
            },
            {"notebook", "page"}),
        .readOnly = true,
        .run =
            [service](const JSONValue& arguments) {
                // The page is read first, so a call lacking both arguments reports the page.
                auto page = Tool::page(arguments);
                // The page is only a number until the notebook is known, so both arguments are
                // read before the service is called.
                auto address = Tool::required(arguments, "notebook");
                // Repeats the schema's default. A scale that is missing or not a number leaves it
                // in place; any number replaces it, without clamping to the advertised 0.1 to 2.
                double scale = 0.8;
                if (const auto* value = arguments.member("scale"))
                    if (auto number = value->asNumber()) scale = *number;
                auto notebook = service->notebook(address);
                auto png = service->pageImage(notebook, page, scale);
                // The caption uses the path of the notebook that was found, so a client that sent
                // an id or a bare name sees which one it got, for instance "/Work/Meeting, page 2
                // of 5".
                auto caption =
                    notebook.path() + ", page " + std::to_string(page) + " of " + std::to_string(notebook.pages.size());
                // The picture comes first and the caption second. The PNG is sent as base64
                // because JSON strings cannot hold raw bytes.
                return JSONValue::object({
                    {"content",
                     JSONValue::array({
                         JSONValue::object({{"type", "image"}, {"data", base64(png)}, {"mimeType", "image/png"}}),
                         JSONValue::object({{"type", "text"}, {"text", std::move(caption)}}),
                     })},
                });
            },
    };
}

// Joins the Markdown of several notebooks into one text, in the order in which the service returns
// them.
Tool recentNotes(Service service) {
    return {
        .name = "recent_notes",
        .title = "Recent notes",
        .description = "The most recently changed notebooks with their recognised handwriting, newest first.",
        .schema = schema(
            {{"limit", JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 20}, {"default", 3}})}}),
        .readOnly = true,
        .run =
            [service](const JSONValue& arguments) {
                // Each notebook returned is read in full below, and reading recognises changed
                // pages, so a larger limit can make the call much slower.
                auto limit = Tool::optionalInt(arguments, "limit").value_or(3);
                auto notebooks = service->recent(limit);
                // Without this case the loop would leave the text empty and the client could not
                // tell why.
                if (notebooks.empty()) return Tool::text("No notebooks in the library.");
                std::string text;
                for (const auto& notebook : notebooks) {
                    auto markdown = Markdown::notebook(notebook, service->read(notebook));
                    // The rule goes between documents only: three notebooks get two rules, a
                    // single one gets none. Each document ends with a line feed, so the one that
                    // starts the rule makes a blank line; without it Markdown would take the
                    // dashes as an underline that turns the last line into a heading.
                    if (!text.empty()) text += "\n---\n\n";
                    text += markdown;
                }
                return Tool::text(std::move(text));
            },
    };
}

// Takes no arguments: the schema has no properties and the handler ignores whatever is sent. Not
// being read-only also makes Tool::definition announce the tool as open to the outside world.
Tool syncLibrary(Service service) {
    return {
        .name = "sync_library",
        .title = "Sync from the cloud",
        .description =
            "Fetch new and changed notebooks from the configured source (the tablet over USB, or the "
            "reMarkable cloud), recognise their handwriting, and update the export folder if one is set. Can "
            "take minutes on the first run.",
        .schema = schema({}),
        .readOnly = false,
        .run = [service](const JSONValue&) { return Tool::json(service->sync()); },
    };
}

Tool exportNotes(Service service) {
    return {
        .name = "export_notes",
        .title = "Export notes",
        .description =
            "Write the notes into a folder: per notebook a PDF of all pages and one Markdown note per day (dated "
            "by a date written on the page, else by when the page changed), with images of pages that hold "
            "sketches. Files changed by hand are left alone.",
        .schema = schema({
            {"folder",
             JSONValue::object(
                 {{"type", "string"}, {"description", "Target folder; the configured export folder when left out."}})},
            {"pdf", JSONValue::object({{"type", "boolean"}, {"default", true}})},
        }),
        .readOnly = false,
        .run =
            [service](const JSONValue& arguments) {
                // A folder in the call takes precedence; the configured target is looked up only
                // when none was given.
                auto folder = Tool::optionalText(arguments, "folder");
                // The tilde is expanded before the path is made absolute. To std::filesystem it is
                // an ordinary character, so in the other order "~/Notes" would end up below the
                // working directory.
                auto target = folder ? std::optional(std::filesystem::absolute(Paths::expandTilde(*folder)))
                                     : service->exportTarget();
                // Reached when the call has no folder and the service has no target. The message
                // tells the client which argument to add.
                if (!target) throw Tool::ArgumentError("No export folder configured; pass folder.");
                // PDFs are left out only on an explicit false; a missing or non-boolean value
                // means true, as the schema says.
                auto pdf = Tool::optionalBool(arguments, "pdf").value_or(true);
                return Tool::json(service->exportNotes(*target, pdf));
            },
    };
}

// Passes the service's status record on unchanged, as text and as structured content.
Tool libraryStatus(Service service) {
    return {
        .name = "library_status",
        .title = "Library status",
        .description =
            "Where the library lives, how many notebooks and pages it holds, how many pages still await "
            "recognition, and when it was last synced.",
        .schema = schema({}),
        .readOnly = true,
        .run = [service](const JSONValue&) { return Tool::json(service->status()); },
    };
}

// Stores a client's text for a page together with its author. The name source is called inside the
// handler, at each call and not when the tool is built, so a name that becomes known later is
// still used.
Tool correctPage(Service service, ClientName client) {
    return {
        .name = "correct_page",
        .title = "Correct a page",
        .description =
            "Save the correct text of a page whose handwriting recognition misread it, e.g. after reading the "
            "page with get_page_image. The text replaces the recognition in reading, search and the export, and "
            "the page waits for the user's review. Write the page's text in full, line by line, in the language "
            "it is written in; put [unleserlich] where you cannot read a word. Set user_confirmed only when the "
            "user has checked this exact text: then Tavrin learns from it.",
        .schema = schema(
            {
                {"notebook", Tool::notebookArgument()},
                {"page", JSONValue::object({{"type", "integer"}, {"minimum", 1}})},
                {"text", JSONValue::object({{"type", "string"}, {"description", "The page's full text."}})},
                {"user_confirmed",
                 JSONValue::object(
                     {{"type", "boolean"},
                      {"default", false},
                      {"description", "The user checked this text; it counts as their own correction."}})},
            },
            {"notebook", "page", "text"}),
        .readOnly = false,
        .run =
            [service, client = std::move(client)](const JSONValue& arguments) {
                // The arguments are checked in this order, so a call lacking several of them
                // reports the notebook first, unlike get_page_image.
                auto address = Tool::required(arguments, "notebook");
                auto page = Tool::page(arguments);
                // An empty text is refused as missing, so this tool cannot be used to blank a
                // page.
                auto text = Tool::required(arguments, "text");
                // Whoever the client is, what it saves is a model's reading until the user approves it.
                auto name = client ? client() : std::nullopt;
                // The author is a prefix plus the client's name: "desk" gives "mcp:desk", and a
                // client without a name gives "mcp:client". It stays an AI author even when
                // user_confirmed is set; the confirmation travels separately.
                auto author = Correction::Author::ai("mcp:" + name.value_or("client"));
                // Anything but a JSON true counts as unconfirmed, so a client has to claim the
                // user's approval explicitly.
                auto confirmed = Tool::optionalBool(arguments, "user_confirmed").value_or(false);
                return Tool::json(service->correct(address, page, text, author, confirmed));
            },
    };
}

Tool reviewQueue(Service service) {
    return {
        .name = "review_queue",
        .title = "Pages to review",
        .description =
            "Pages worth a look: corrections by a language model that the user has not reviewed (reason "
            "ai-unreviewed), then pages where recognition left unreadable lines out (reason uncertain). "
            "Each with the current text and what recognition read.",
        .schema =
            schema({{"days", JSONValue::object({{"type", "integer"},
                                                {"minimum", 1},
                                                {"description", "Only pages changed in the last this many days."}})}}),
        .readOnly = true,
        .run =
            [service](const JSONValue& arguments) {
                // There is no default for days: when it is missing, the service gets nullopt and
                // not a number. The list is wrapped under "items" to make the structured content
                // an object.
                return Tool::json(service->reviewQueue(Tool::optionalInt(arguments, "days")), "items");
            },
    };
}

// Settles a correction that waits for review. Both actions address the page in the same way and
// return the service's record of the outcome.
Tool reviewCorrection(Service service) {
    return {
        .name = "review_correction",
        .title = "Approve or discard a correction",
        .description =
            "On the user's word: approve a model's correction of a page (it then counts as the user's and "
            "Tavrin learns from it), or discard it to go back to what recognition read.",
        .schema = schema(
            {
                {"notebook", Tool::notebookArgument()},
                {"page", JSONValue::object({{"type", "integer"}, {"minimum", 1}})},
                {"action", JSONValue::object({{"type", "string"}, {"enum", JSONValue::array({"approve", "discard"})}})},
            },
            {"notebook", "page", "action"}),
        .readOnly = false,
        .run =
            [service](const JSONValue& arguments) {
                auto address = Tool::required(arguments, "notebook");
                auto page = Tool::page(arguments);
                // Read last, so a missing notebook or page is reported before a missing action.
                auto action = Tool::required(arguments, "action");
                // The schema's enum only informs the client, so the value is compared here again.
                // The match is exact: "Approve" with a capital runs into the error below, and
                // nothing has been changed by then.
                if (action == "approve") return Tool::json(service->approve(address, page));
                if (action == "discard") return Tool::json(service->discardCorrection(address, page));
                throw Tool::ArgumentError("action is approve or discard");
            },
    };
}

// Hands the choice of pages to the service. The handler reads the four arguments independently and
// does not check how they are combined.
Tool autoCorrect(Service service) {
    return {
        .name = "auto_correct",
        .title = "Read pages again with the AI engine",
        .description =
            "Have the language model configured in Tavrin (Ollama, Claude, ChatGPT or a Brevot gateway) read "
            "pages again from their image. Without arguments: every page where recognition left lines out and "
            "nobody corrected it. The results wait for the user's review. Costs a model call per page.",
        .schema = schema({
            {"notebook", Tool::notebookArgument()},
            {"pages", pageListSchema("With notebook: exactly these pages.")},
            {"days", JSONValue::object({{"type", "integer"},
                                        {"minimum", 1},
                                        {"description", "Only pages changed in the last this many days."}})},
            {"all", JSONValue::object({{"type", "boolean"},
                                       {"default", false},
                                       {"description", "Every page with handwriting, not only uncertain ones."}})},
        }),
        .readOnly = false,
        .run =
            [service](const JSONValue& arguments) {
                // Optional here, though other tools require it. An empty string is passed on as it
                // is and not treated as missing.
                auto notebook = Tool::optionalText(arguments, "notebook");
                // As in read_notebook, nullopt means that no list was given, while an empty list
                // means one without usable numbers.
                auto pages = Tool::pageList(arguments);
                auto days = Tool::optionalInt(arguments, "days");
                // A missing or non-boolean value means false, so the wider run, with its model
                // call per page, needs an explicit true.
                auto all = Tool::optionalBool(arguments, "all").value_or(false);
                return Tool::json(service->autoCorrect(notebook, pages, days, all));
            },
    };
}

// Reports what the service holds as learned. The vocabulary tool returns one part of the same
// record.
Tool learningStatus(Service service) {
    return {
        .name = "learning_status",
        .title = "What Tavrin has learned",
        .description =
            "What the user's confirmed corrections taught: personal vocabulary (also given to "
            "recognition), substitutions for misreadings seen at least twice (applied to every page), and "
            "the character error rate per month, to see whether reading improves.",
        .schema = schema({}),
        .readOnly = true,
        .run = [service](const JSONValue&) { return Tool::jsonValue(JSONValue::from(service->learning())); },
    };
}

// The string elements of an array argument, in order; none when the argument is no array.
std::vector<std::string> words(const JSONValue& arguments, std::string_view key) {
    // Unlike pageList, this gives the same empty result for a missing argument and an empty array.
    // That is enough for its caller, for which both mean nothing to do. Elements that are not
    // strings are skipped: ["Anna", 5] gives one word.
    std::vector<std::string> result;
    const auto* value = arguments.member(key);
    const auto* list = value ? value->asArray() : nullptr;
    if (!list) return result;
    for (const auto& element : *list)
        if (auto word = element.asString()) result.push_back(*word);
    return result;
}

// Changes the personal word list and answers with the result. Both arguments are optional, so a
// call without them just returns the current list.
Tool vocabulary(Service service) {
    // One schema value serves both arguments, so "add" and "remove" accept the same shape.
    auto wordList = JSONValue::object({{"type", "array"}, {"items", JSONValue::object({{"type", "string"}})}});
    return {
        .name = "vocabulary",
        .title = "Personal vocabulary",
        .description =
            "Add or remove words the user writes (names, terms, abbreviations) so recognition and the noise "
            "filter accept them. Returns the vocabulary.",
        .schema = schema({{"add", wordList}, {"remove", wordList}}),
        .readOnly = false,
        .run =
            [service](const JSONValue& arguments) {
                auto additions = words(arguments, "add");
                auto removals = words(arguments, "remove");
                // Additions come before removals, so for a word in both lists the removal is the
                // last call. Words are handed over one at a time: if a call throws, the ones
                // before it have already been made.
                for (const auto& word : additions) service->addWord(word);
                for (const auto& word : removals) service->removeWord(word);
                // Fetched after both loops, so the answer reflects the changes just made.
                return Tool::json(service->learning().vocabulary, "vocabulary");
            },
    };
}

}  // namespace

// Builds the whole catalogue around one service. A new tool needs a factory above and an entry
// here. Only correctPage needs the client's name, so the name source can be moved into it.
std::vector<Tool> all(std::shared_ptr<NoteService> service, ClientName client) {
    // Catalogue order.
    return {
        listNotebooks(service),  searchNotes(service),      readNotebook(service),
        getPageImage(service),   recentNotes(service),      syncLibrary(service),
        exportNotes(service),    libraryStatus(service),    correctPage(service, std::move(client)),
        reviewQueue(service),    reviewCorrection(service), autoCorrect(service),
        learningStatus(service), vocabulary(service),
    };
}

// Returns a function and not a list, because the name source is supplied later by whoever calls
// it. Each call builds a new catalogue around the same service; the service is copied into it and
// not moved, so the function can be called again.
MCPServer::ToolTable table(std::shared_ptr<NoteService> service) {
    return [service = std::move(service)](ClientName client) { return all(service, std::move(client)); };
}

}  // namespace tavrin::mcp::Tools
