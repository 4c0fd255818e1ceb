#pragma once
// The words of one command line after the program path, with "--json" taken out.
#include <optional>
#include <string>
#include <vector>

namespace tavrin::cli {

class Arguments {
public:
    // Every word equal to "--json" is removed wherever it stands; `json` says whether there was one.
    explicit Arguments(std::vector<std::string> words);

    bool json() const { return json_; }
    const std::vector<std::string>& words() const { return words_; }
    bool empty() const { return words_.empty(); }

    // Removes and returns the first word (the command word); absent when there are none.
    std::optional<std::string> takeFirst();

    // The word after the first `name`; both words are removed. Absent, removing nothing, when
    // `name` is missing or is the last word. Later occurrences stay.
    std::optional<std::string> option(const std::string& name);

    // Whether any word equals `flag`; every such word is removed.
    bool flag(const std::string& flag);

    // Whether any word equals `flag`; nothing is removed.
    bool has(const std::string& flag) const;

private:
    std::vector<std::string> words_;
    bool json_ = false;
};

}  // namespace tavrin::cli
