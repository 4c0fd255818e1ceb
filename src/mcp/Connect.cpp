/*
 * Registers the program with MCP clients, by editing Claude Desktop's JSON configuration or by
 * producing commands and help text to paste. An installation resolves links, reads the present
 * file, builds the new bytes in memory, saves a backup and only then replaces the target. The
 * merging in registering does no file access, so malformed configuration is rejected before
 * anything on disk changes. The text builders likewise only return strings.
 */
#include "mcp/Connect.h"

#include "core/util/AtomicFile.h"
#include "core/util/Json.h"
#include "core/util/Paths.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tavrin::mcp::Connect {
namespace fs = std::filesystem;

namespace {

// Follows a chain of symbolic links to the file they finally name (which may not exist yet).
fs::path finalTarget(fs::path path) {
    // The bound ends a cycle of links, which would otherwise be followed forever.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        // A path that does not exist is no symbolic link either, so it is returned as the place to
        // create the file.
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        fs::path next = fs::read_symlink(path, ec);
        if (ec) throw fs::filesystem_error("cannot read link", path, ec);
        // A relative link counts from the folder holding the link: /a/b/link naming ../c becomes
        // /a/b/../c.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    throw fs::filesystem_error("too many levels of symbolic links", path,
                               std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// The file's bytes, or absent when it does not exist. Any other read failure is an error,
// since replacing a file that could not be read would lose it without a backup.
std::optional<std::string> readIfPresent(const fs::path& path) {
    try {
        return AtomicFile::readPlain(path);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
}

}  // namespace

fs::path claudeDesktopConfig() {
    fs::path base;
    // An unset, empty or relative value falls through to the home folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        base = xdg;
    else
        base = Paths::userHome() / ".config";
    return base / "Claude" / "claude_desktop_config.json";
}

std::string registering(const std::string& tavrin, const std::optional<std::string>& current) {
    nlohmann::json root = nlohmann::json::object();
    // An empty file is treated like a missing one and starts from an empty object.
    if (current && !current->empty()) {
        auto parsed = Json::parse(*current);
        if (!parsed || !(parsed->is_object() || parsed->is_array()))
            throw Failure("The data couldn't be read because it isn't in the correct format.");
        if (!parsed->is_object()) throw Failure("The file couldn't be opened because it isn't in the correct format.");
        root = std::move(*parsed);
    }
    nlohmann::json servers = nlohmann::json::object();
    // Other servers' entries are carried over. If "mcpServers" is missing or is not an object, an
    // empty one takes its place.
    if (auto found = root.find("mcpServers"); found != root.end() && found->is_object()) servers = *found;
    // Replaces an earlier "tavrin" entry whole, so running it again does not add a second one and
    // extra members in the old entry are dropped.
    servers["tavrin"] = {{"command", tavrin}, {"args", nlohmann::json::array({"mcp"})}};
    root["mcpServers"] = std::move(servers);
    return Json::pretty(root, Json::Slashes::plain);
}

void installInClaudeDesktop(const std::string& tavrin) {
    installInClaudeDesktop(tavrin, claudeDesktopConfig());
}

void installInClaudeDesktop(const std::string& tavrin, const fs::path& location) {
    const fs::path target = finalTarget(location);
    const auto current = readIfPresent(target);
    // Must precede the writes below: when it throws Failure, no folder, backup or configuration
    // has been touched.
    const std::string bytes = registering(tavrin, current);
    AtomicFile::createFolders(location.parent_path());
    if (target.parent_path() != location.parent_path()) AtomicFile::createFolders(target.parent_path());

    struct stat info {};
    // The mode has to be read before the target is replaced by an owner-only file, or the original
    // permissions would be lost.
    const bool existed = current && ::stat(target.c_str(), &info) == 0;
    if (current) {
        // Named after `location`, so with a symbolic link the backup lies beside the link, not
        // beside its target. A later installation writes to the same backup name.
        fs::path backup = location;
        backup += ".bak";
        AtomicFile::write(backup, *current, AtomicFile::Access::ownerOnly);
    }
    // Written owner-only first, then given the earlier file's mode: the file is never more
    // open than it was, even for a moment.
    AtomicFile::write(target, bytes, AtomicFile::Access::ownerOnly);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    // At 0600 the file already has the right mode; a newly created one keeps it too.
    if (existed && (info.st_mode & 07777) != 0600 && ::chmod(target.c_str(), info.st_mode & 07777) != 0)
        throw fs::filesystem_error("cannot restore the file's permissions", target,
                                   std::error_code(errno, std::generic_category()));
}

std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'. Empty text gives '', still
        // one word.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string claudeCodeCommand(const std::string& tavrin) {
    return "claude mcp add --scope user tavrin -- " + shellQuoted(tavrin) + " mcp";
}

std::string httpEndpoint(std::int64_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/mcp";
}

std::string instructions(const std::string& tavrin, std::int64_t httpPort, bool httpEnabled,
                         const std::string& httpToken) {
    // The snippet is JSON the user may paste: the path is written as a JSON string.
    std::string command = Json::compact(nlohmann::json(tavrin), Json::Slashes::plain);
    std::string text;
    // The finished text contains the token in clear, so it should be handled like the token
    // itself.
    text += "Claude Code:\n";
    text += "  " + claudeCodeCommand(tavrin) + "\n";
    text += "\n";
    text += "Claude Desktop (claude_desktop_config.json, or the button in the Tavrin app):\n";
    text += "  \"mcpServers\": { \"tavrin\": { \"command\": " + command + ", \"args\": [\"mcp\"] } }\n";
    text += "\n";
    text += "Any client speaking Streamable HTTP, while the app (or `tavrin serve`) runs";
    if (!httpEnabled) text += " — enable it first: tavrin config set http on";
    text += ":\n";
    text += "  URL     " + httpEndpoint(httpPort) + "\n";
    text += "  Header  Authorization: Bearer " + httpToken;
    return text;
}

}  // namespace tavrin::mcp::Connect
