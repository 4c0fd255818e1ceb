#pragma once
// Where an engine's key is found (environment, login keyring, the sign-in tool `ant`), and
// storing and removing the user's key in the login keyring through the Secret Service.
#include "core/ai/AICredential.h"
#include "core/ai/AIEngine.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::AIKeys {

using Environment = std::map<std::string, std::string>;

// The keyring item's "service" attribute; the one string both programs use.
inline constexpr std::string_view serviceName = "org.tavrin.Tavrin.ai";
// How long the sign-in tool may take before it is ended.
inline constexpr std::chrono::milliseconds antTimeLimit{15000};

// First hit wins: the engine's key variable in `environment`, the keyring item, and for
// anthropic the sign-in tool (looked for under the environment's HOME). A key that is empty
// after trimming counts as none. Never fails.
std::optional<AICredential> resolve(AIEngine engine, const Environment& environment);
// The stored key of the engine; nothing when there is none, it is not UTF-8 or the keyring
// cannot be asked. Never fails.
std::optional<std::string> keychain(AIEngine engine);
// Why the keyring cannot be asked at all (no Secret Service on the bus); none when it answers.
std::optional<std::string> keyStoreProblem();
// The token the sign-in tool lends, or nothing. Never fails.
std::optional<std::string> antToken();
// The same with the places to look in, first executable one wins, and a time limit after
// which the tool is ended.
std::optional<std::string> antToken(const std::vector<std::filesystem::path>& candidates,
                                    std::chrono::milliseconds timeLimit = antTimeLimit);
// "/usr/local/bin/ant", then `home`/.local/bin/ant and `home`/go/bin/ant.
std::vector<std::filesystem::path> antCandidates(const std::filesystem::path& home);
// Replaces the engine's item in one step, so a refused store keeps the old key. Throws
// AIFailure when the key holds a control character or the keyring refuses or cannot be reached.
void store(std::string_view key, AIEngine engine);
// Deletes the engine's item; never fails, also when there is none.
void remove(AIEngine engine);

// The process environment as a map.
Environment processEnvironment();
// Whether the text holds a control character (C0, DEL or C1), which no key may hold.
bool holdsControlCharacter(std::string_view key);

}  // namespace tavrin::AIKeys
