#pragma once
// Registration with MCP clients: Claude Desktop's configuration file, the Claude Code
// command, the HTTP endpoint's address and the help text that explains all three.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::mcp::Connect {

// Claude Desktop's file cannot be read as a JSON object.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The settings the endpoint texts need; `Configuration` has these fields.
template <class Config>
concept HTTPSettings = requires(const Config& config) {
    { config.httpPort } -> std::convertible_to<std::int64_t>;
    { config.httpEnabled } -> std::convertible_to<bool>;
    { config.httpToken } -> std::convertible_to<std::string>;
};

// $XDG_CONFIG_HOME/Claude/claude_desktop_config.json when that variable holds an absolute
// path, else ~/.config/Claude/claude_desktop_config.json.
std::filesystem::path claudeDesktopConfig();

// The file's new bytes with the "tavrin" entry (command `tavrin`, args ["mcp"]) set under
// "mcpServers", everything else kept; pretty, sorted keys, plain slashes. Touches no file.
// Throws Failure when `current` is not empty and not a JSON object.
std::string registering(const std::string& tavrin, const std::optional<std::string>& current);

// Writes the entry into Claude Desktop's file. The earlier bytes are first saved, owner-only,
// beside it as "claude_desktop_config.json.bak"; the file keeps its mode, and when it is a
// symbolic link its target is replaced, not the link. A missing file is created (0600).
// Throws Failure or std::filesystem::filesystem_error; on failure the file is unchanged.
void installInClaudeDesktop(const std::string& tavrin);
void installInClaudeDesktop(const std::string& tavrin, const std::filesystem::path& location);

// The one shell command line that registers the program with Claude Code; the path is quoted
// for a POSIX shell, so no character in it can change the command.
std::string claudeCodeCommand(const std::string& tavrin);

// The text quoted as one word for a POSIX shell: in single quotes, each ' written '\''.
std::string shellQuoted(std::string_view text);

// "http://127.0.0.1:<port>/mcp" for the port given as it is.
std::string httpEndpoint(std::int64_t port);
template <HTTPSettings Config>
std::string httpEndpoint(const Config& config) {
    return httpEndpoint(static_cast<std::int64_t>(config.httpPort));
}

// The nine-line help text ending in the bearer token itself.
std::string instructions(const std::string& tavrin, std::int64_t httpPort, bool httpEnabled,
                         const std::string& httpToken);
template <HTTPSettings Config>
std::string instructions(const std::string& tavrin, const Config& config) {
    return instructions(tavrin, static_cast<std::int64_t>(config.httpPort), static_cast<bool>(config.httpEnabled),
                        std::string(config.httpToken));
}

}  // namespace tavrin::mcp::Connect
