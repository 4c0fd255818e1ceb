#pragma once
// The localized standard order of file names: case-insensitive, runs of digits compared by
// their numeric value ("Notes 2" before "Notes 10"), following the user's locale.
#include <string_view>

struct UCollator;

namespace tavrin {

class FileNameOrder {
public:
    // The collator of the user's locale (from the environment; the root collation when none
    // is set), or of the given locale such as "de_DE" or "en_US_POSIX".
    FileNameOrder();
    explicit FileNameOrder(const char* locale);
    ~FileNameOrder();
    FileNameOrder(const FileNameOrder&) = delete;
    FileNameOrder& operator=(const FileNameOrder&) = delete;

    // Negative, zero or positive as `a` sorts before, with or after `b`. UTF-8 texts.
    int compare(std::string_view a, std::string_view b) const;
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

private:
    UCollator* collator_ = nullptr;
};

}  // namespace tavrin
