#pragma once
// A home folder and a small library for whole-program runs: a temporary HOME and
// TAVRIN_HOME, a "config.json" whose library is a document store written here with pages
// already recognised, so that only the runs that ask for it start the recognition engine.
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::test::cli {

class CliFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // A notebook; each page is its written text (absent: no ink file). Recognised pages get
    // a cache entry for their ink, with `recognized` (else the written text) as the reading.
    void addNotebook(const std::string& id, const std::string& name,
                     const std::vector<std::optional<std::string>>& pages, const std::string& parent = "",
                     bool recognised = true);
    void addFolder(const std::string& id, const std::string& name);
    void writeConfig(const std::string& json);

    // The environment of every run: HOME, TAVRIN_HOME, PATH and a plain locale.
    std::map<std::string, std::string> environment() const;
    Outcome tavrin(std::vector<std::string> arguments, std::string input = "") const;

    std::filesystem::path home() const { return dir_ / "home" / "tavrin"; }
    std::filesystem::path library() const { return dir_ / "library"; }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

}  // namespace tavrin::test::cli
