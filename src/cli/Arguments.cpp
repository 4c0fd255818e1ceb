/*
 * Keeps the words of a command line and lets the commands use them up. Taking an option or flag
 * removes its words, so commands take those first and read what remains as plain words.
 */
#include "cli/Arguments.h"

#include <algorithm>

namespace tavrin::cli {

Arguments::Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    json_ = flag("--json");
}

std::optional<std::string> Arguments::takeFirst() {
    if (words_.empty()) return std::nullopt;
    std::string first = std::move(words_.front());
    words_.erase(words_.begin());
    return first;
}

std::optional<std::string> Arguments::option(const std::string& name) {
    auto found = std::find(words_.begin(), words_.end(), name);
    if (found == words_.end() || found + 1 == words_.end()) return std::nullopt;
    // The next word is taken whatever it looks like: "--to --no-pdf" gives the value "--no-pdf".
    std::string value = std::move(*(found + 1));
    words_.erase(found, found + 2);
    return value;
}

bool Arguments::flag(const std::string& flag) {
    const auto before = words_.size();
    std::erase(words_, flag);
    return words_.size() != before;
}

bool Arguments::has(const std::string& flag) const {
    return std::find(words_.begin(), words_.end(), flag) != words_.end();
}

}  // namespace tavrin::cli
