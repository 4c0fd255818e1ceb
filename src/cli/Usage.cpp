/*
 * Keeps the whole command-line help as one constant string and hands it out by reference. The text
 * lists the commands with their options and the configuration keys, then closes with the --json
 * switch and the TAVRIN_HOME override. Nothing here parses arguments, so a command or key that
 * changes elsewhere appears in the help only once this text is edited too.
 */
#include "cli/Usage.h"

namespace tavrin::cli {

// The string is a function-local static: it is built on the first call, exactly once even when
// threads race for it, and later calls only return the reference. Callers may keep that reference
// until static objects are destroyed at exit.
const std::string& usageText() {
    // Adjacent literals join into one, so only \n ends a printed line; a source break without it,
    // as before "folder" or "ai-days", continues the same line. Descriptions start after 37
    // characters where the command leaves room, and continuation lines carry 37 blanks to match:
    // "tavrin mcp" is 10 characters after an indent of 2, so 25 blanks follow. Count characters,
    // not bytes, since … takes three bytes in UTF-8.
    static const std::string text =
        "tavrin — reMarkable handwriting for MCP clients, headless\n"
        "\n"
        "USAGE\n"
        "  tavrin mcp                         MCP server on stdin/stdout (what MCP clients launch)\n"
        "  tavrin serve [--port N]            MCP server on http://127.0.0.1:N/mcp (bearer token from config)\n"
        "  tavrin sync                        mirror the cloud with rmapi, then recognise new pages\n"
        "  tavrin index                       recognise every page not recognised yet\n"
        "  tavrin status                      library location, counts, pending pages, last sync\n"
        "  tavrin list [--folder /Path]       notebooks\n"
        "  tavrin search <words…> [--limit N] full-text search over recognised handwriting\n"
        "  tavrin read <notebook> [--pages 1,3]\n"
        "  tavrin image <notebook> <page> [--scale 0.8] [-o page.png]\n"
        "  tavrin export [--to DIR] [--no-pdf] notes as Markdown per day (+ PDF, sketch images) into the export "
        "folder\n"
        "  tavrin watch                       stay running; sync (and export) whenever the tablet is plugged in\n"
        "  tavrin device connect [--host IP] [--password-stdin]\n"
        "                                     pair with the tablet over USB (asks for its root password once)\n"
        "  tavrin device status               whether the tablet answers and accepts Tavrin' key\n"
        "  tavrin cloud pair <code>           pair rmapi with a one-time code from "
        "my.remarkable.com/device/desktop/connect\n"
        "  tavrin correct <notebook> <page> [--text \"…\"]\n"
        "                                     set a page's text yourself (from --text, else from stdin)\n"
        "  tavrin correct <notebook> <page> --ai\n"
        "                                     have the configured AI engine read the page again\n"
        "  tavrin approve|discard <notebook> <page>\n"
        "                                     accept a model's correction, or go back to recognition\n"
        "  tavrin review [--days N]           pages to look at: unreviewed AI corrections, unsure pages\n"
        "  tavrin learning                    personal words, learned substitutions, error rate per month\n"
        "  tavrin vocabulary [add|remove <word>]\n"
        "  tavrin ai status                   engine, model, where the key comes from\n"
        "  tavrin ai models                   models the engine offers\n"
        "  tavrin ai run [--notebook X] [--pages 1,2] [--days N] [--all]\n"
        "                                     read unsure pages (or these) again with the engine\n"
        "  tavrin ai key <engine> [--remove]  store a key in the login keyring (read from stdin)\n"
        "  tavrin config                      show the configuration\n"
        "  tavrin config set <key> <value>    keys: source (device|cloud), host, library, export (path|off),\n"
        "                                     pdf (on|off), sync-on-connect (on|off), rmapi, port, http,\n"
        "                                     sync-interval, languages, ai (off|ollama|anthropic|openai|brevot),\n"
        "                                     ai-model, ai-url, ai-on-sync (on|off), ai-scope (uncertain|all), "
        "ai-days\n"
        "  tavrin connect                     how to register Tavrin with Claude Desktop and Claude Code\n"
        "\n"
        "  --json prints machine-readable output for every command that reports something.\n"
        "  TAVRIN_HOME overrides ~/.local/share/Tavrin (or $XDG_DATA_HOME/Tavrin).";
    return text;
}

}  // namespace tavrin::cli
