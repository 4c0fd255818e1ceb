#pragma once
// A library in the tablet's document-store layout whose pages are already recognised: each
// inked page holds its text written as pen strokes, and the page-text cache holds the given
// reading for the page's current ink, so reading it recognises nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

class FixtureLibrary {
public:
    struct Page {
        // The text written on the page; absent for a page without an ink file.
        std::optional<std::string> ink;
        // What recognition read; the written text when absent.
        std::optional<std::string> recognized = std::nullopt;
    };

    // `root`: the library folder; `index`: the page-text cache folder (home/"index").
    FixtureLibrary(std::filesystem::path root, std::filesystem::path index);

    // A folder entry; `parent` is the id of the folder it lies in ("" at the top).
    void addFolder(const std::string& id, const std::string& name, const std::string& parent = "");
    // A notebook whose page ids are "<id>-p<n>"; `modified` in Unix milliseconds.
    void addNotebook(const std::string& id, const std::string& name, const std::vector<Page>& pages,
                     const std::string& parent = "", std::optional<int64_t> modified = std::nullopt);

    const std::filesystem::path& root() const { return root_; }
    static std::string pageId(const std::string& notebook, size_t number);

private:
    std::filesystem::path root_;
    std::filesystem::path index_;
};

}  // namespace tavrin::test
