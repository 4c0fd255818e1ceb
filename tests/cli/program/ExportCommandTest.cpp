// `tavrin export` as a user runs it: on the bundled example library with real recognition,
// and its folder, PDF and failure rules on a small library.
#include "core/notes/NotebookExport.h"
#include "support/CliFixture.h"

#include <nlohmann/json.hpp>

#include <regex>

namespace tavrin::test::cli {
namespace {
namespace fs = std::filesystem;

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The percent-decoded targets of the Markdown links and images in a note, without "#page=".
std::vector<std::string> linkTargets(const std::string& note) {
    std::vector<std::string> targets;
    static const std::regex link(R"(\]\(([^)#]+)(#page=\d+)?\))");
    for (auto it = std::sregex_iterator(note.begin(), note.end(), link); it != std::sregex_iterator(); ++it) {
        std::string target = (*it)[1], decoded;
        for (size_t i = 0; i < target.size(); ++i) {
            if (target[i] == '%' && i + 2 < target.size()) {
                decoded += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += target[i];
            }
        }
        targets.push_back(decoded);
    }
    return targets;
}

class ExportCommand : public CliFixture {};

TEST_F(ExportCommand, ExampleLibraryExportsOnceAndThenStaysPut) {
    writeConfig(nlohmann::json{{"libraryPath", (fs::path(TAVRIN_SOURCE_DIR) / "examples/library").string()}}.dump());
    const fs::path folder = dir() / "Notes";

    const auto first = tavrin({"export", "--to", folder.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(std::regex_match(firstLine(first.out), std::regex(R"(\d+ written, 0 unchanged, 0 removed → .*/Notes)")))
        << first.out;
    size_t notes = 0, pdfs = 0, images = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (entry.path().extension() == ".pdf") ++pdfs;
        if (entry.path().extension() == ".png") ++images;
        if (entry.path().extension() != ".md") continue;
        ++notes;
        // Every note opens with its front matter and title, and every link resolves from its folder.
        const auto note = readFile(entry.path());
        EXPECT_TRUE(
            std::regex_search(note, std::regex(R"(^---\ndate: \d{4}-\d\d-\d\d\nnotebook: ".*"\npath: "/.*"\n)"
                                               R"(pages: \[[\d, ]+\]\ndated: (written|changed)\ntavrin_id: .+\n)"
                                               R"(---\n\n# .* — \d{4}-\d\d-\d\d\n)")))
            << name << "\n"
            << note;
        for (const auto& target : linkTargets(note))
            EXPECT_TRUE(fs::is_regular_file(entry.path().parent_path() / target)) << name << " links to " << target;
    }
    EXPECT_GT(notes, 0u);
    EXPECT_EQ(pdfs, 4u);  // one per notebook
    EXPECT_GT(images, 0u);
    EXPECT_TRUE(fs::exists(folder / ".tavrin-export.json"));

    const auto second = tavrin({"export", "--to", folder.string()});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "0 written, " + std::to_string(notes + pdfs + images) + " unchanged, 0 removed → " +
                              folder.string() + "\n");
}

TEST_F(ExportCommand, FolderRulesAndPDFs) {
    addNotebook("nb", "Plan", {"Budget review with Anna"});
    const auto none = tavrin({"export"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "tavrin: no export folder: pass --to DIR or run `tavrin config set export DIR`\n");

    // "~" is the user's home folder; --no-pdf leaves the PDF out; --json prints the report.
    const auto run = tavrin({"export", "--no-pdf", "--to", "~/Exported", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto report = nlohmann::json::parse(run.out);
    const fs::path folder = fs::path(environment().at("HOME")) / "Exported";
    EXPECT_EQ(report["target"], folder.string());
    ASSERT_EQ(report["written"].size(), 1u);
    EXPECT_EQ(fs::path(report["written"][0].get<std::string>()).extension(), ".md");
    EXPECT_FALSE(fs::exists(folder / "Plan" / "Plan.pdf"));

    // The configured folder, with PDFs as configured.
    ASSERT_EQ(tavrin({"config", "set", "export", folder.string()}).status, 0);
    const auto configured = tavrin({"export"});
    ASSERT_EQ(configured.status, 0) << configured.err;
    EXPECT_NE(configured.out.find("  + Plan/Plan.pdf\n"), std::string::npos) << configured.out;
    EXPECT_TRUE(fs::exists(folder / "Plan" / "Plan.pdf"));
}

}  // namespace
}  // namespace tavrin::test::cli
