// What Configuration::makeService() hands the note service, by setting.
#include "core/ai/AICorrector.h"
#include "core/config/ServiceAssembly.h"
#include "core/notes/NoteService.h"
#include "core/sources/CloudSync.h"
#include "core/sources/DeviceSync.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>

namespace tavrin {
namespace {
namespace fs = std::filesystem;

// Points the home and user directories into a temporary directory and clears two more variables,
// so that a value from the surrounding shell cannot change an expected path.
class ServiceAssembly : public ::testing::Test {
protected:
    // The environment cannot redirect these two absolute paths. With a tool installed in either,
    // the cases that expect no source would find one, so the test is skipped before its body runs.
    void SetUp() override {
        for (const char* place : {"/usr/local/bin/rmapi", "/usr/bin/rmapi"})
            if (::access(place, X_OK) == 0) GTEST_SKIP() << place << " is installed on this machine";
    }
    fs::path home() const { return dir / "home"; }
    // The mode is what turns the written file into a candidate; without it the file would be
    // passed over. Returns the path for comparison.
    fs::path executable(const fs::path& path) {
        test::writeFile(path, "#!/bin/sh\nexit 0\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // Must stay above the environment: members are initialised in declaration order, and the
    // values below are built from this path.
    test::TempDir dir;
    test::ScopedEnvironment environment{{{"TAVRIN_HOME", (dir / "home").string()},
                                         {"HOME", (dir / "user").string()},
                                         {"XDG_DATA_HOME", std::nullopt},
                                         {"RMAPI_CONFIG", std::nullopt}}};
};

TEST_F(ServiceAssembly, DefaultsWithoutRmapiGiveNoSourceAndNoCorrector) {
    Configuration config;
    config.ai.onSync = true;
    config.exportPDF = false;
    const auto parts = serviceParts(config);
    EXPECT_EQ(parts.corrections.directory(), home() / "corrections");
    EXPECT_EQ(parts.index.directory(), home() / "index");
    EXPECT_EQ(parts.library.root, fs::absolute(home() / "mirror").lexically_normal());
    EXPECT_EQ(parts.recognizer->languages(), (std::vector<std::string>{"de-DE", "en-US"}));
    EXPECT_TRUE(parts.vocabulary->words().empty());  // no corrections folder
    EXPECT_FALSE(parts.recognizer->started());
    EXPECT_FALSE(parts.sync);
    EXPECT_FALSE(parts.exportTarget);
    EXPECT_FALSE(parts.exportPDF);
    EXPECT_FALSE(parts.corrector);
    EXPECT_EQ(parts.aiOnSync, config.ai);  // carried also with the engine off

    const auto service = config.makeService();
    EXPECT_EQ(service->status().source, "none");
    // With no source a sync fails instead of quietly doing nothing, and it must leave no last-sync
    // file behind, or a failed run would look like a finished one.
    EXPECT_THROW(service->sync(), NoteService::Failure);
    EXPECT_FALSE(fs::exists(home() / "index" / "last-sync"));
}

TEST_F(ServiceAssembly, EveryEngineButOffGetsACorrectorWithItsSettings) {
    Configuration config;
    for (AIEngine engine : {AIEngine::ollama, AIEngine::anthropic, AIEngine::openai, AIEngine::brevot}) {
        config.ai.engine = engine;
        // An empty model name must count like an unset one: in both cases the name below ends in
        // the engine's default model, or in "?" where the engine has none.
        config.ai.model = engine == AIEngine::openai ? std::optional<std::string>("") : std::nullopt;
        const auto parts = serviceParts(config);
        const auto* corrector = dynamic_cast<const AICorrector*>(parts.corrector.get());
        ASSERT_TRUE(corrector) << engine.rawValue();
        EXPECT_EQ(corrector->settings(), config.ai);
        EXPECT_EQ(corrector->name(),
                  std::string(engine.rawValue()) + "/" + std::string(engine.defaultModel().value_or("?")));
    }
}

TEST_F(ServiceAssembly, TabletSourceIsMadeWithoutContactingIt) {
    Configuration config;
    config.source = Configuration::Source::device;
    config.deviceHost = "127.0.0.1";
    config.exportPath = "~/Notes";
    const auto parts = serviceParts(config);
    const auto* device = dynamic_cast<const DeviceSync*>(parts.sync.get());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->link, DeviceLink("127.0.0.1", home() / "ssh", "/usr/bin/ssh"));
    // The link is checked twice, against its written-out parts and against deviceLink(), so the
    // two ways of getting one cannot drift apart.
    EXPECT_EQ(device->link, config.deviceLink());
    EXPECT_EQ(device->target, home() / "device");
    // The tilde stands for HOME, which the fixture sets to the user directory, and not for
    // TAVRIN_HOME.
    EXPECT_EQ(parts.exportTarget, dir / "user" / "Notes");
    EXPECT_EQ(config.makeService()->status().source, "device 127.0.0.1");
}

TEST_F(ServiceAssembly, CloudToolIsTheFirstExecutableCandidate) {
    Configuration config;
    config.source = Configuration::Source::cloud;
    config.libraryPath = (dir / "library").string();
    test::writeFile(dir / "plain-file", "not a program");
    config.rmapiPath = (dir / "plain-file").string();
    EXPECT_FALSE(serviceParts(config).sync);  // not executable, and nothing in the fixed places

    // The configured path still names the plain file, so this shows the search going on to the
    // user's own bin directory after a candidate that cannot be run.
    const auto userTool = executable(dir / "user" / ".local" / "bin" / "rmapi");
    auto parts = serviceParts(config);
    auto* cloud = dynamic_cast<const CloudSync*>(parts.sync.get());
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->rmapi, userTool);
    EXPECT_EQ(cloud->target, dir / "library");

    // Both tools are executable now, so the configured one winning shows that it is tried first.
    config.rmapiPath = executable(dir / "mine" / "rmapi").string();
    config.source.reset();  // an unset source behaves as the cloud
    parts = serviceParts(config);
    // The assignment replaced the parts that held the earlier object, so the raw pointer has to be
    // fetched again.
    cloud = dynamic_cast<const CloudSync*>(parts.sync.get());
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->rmapi, dir / "mine" / "rmapi");
    EXPECT_EQ(config.makeService()->status().source, "cloud");
}

TEST_F(ServiceAssembly, VocabularyIsReadWhenTheServiceIsBuilt) {
    Configuration config;
    config.languages = {"en-US"};
    const auto before = serviceParts(config);
    CorrectionStore(home() / "corrections").store(CorrectionStore::Vocabulary{{"Tavrinwort"}, {}});
    const auto after = serviceParts(config);
    // Learned only now, from what each read when it was built.
    EXPECT_TRUE(before.recognizer->vocabulary().words().empty());
    EXPECT_EQ(after.recognizer->vocabulary().words(), (std::vector<std::string>{"Tavrinwort"}));
    EXPECT_EQ(after.recognizer->languages(), (std::vector<std::string>{"en-US"}));

    // A word of a confirmed text comes after the user's own words.
    CorrectionStore(home() / "corrections")
        .store(CorrectionStore::Pages{{"p1", Correction{std::string(64, 'a'), "Zyxorbat", "user", std::nullopt, true,
                                                        "Zyxorbal", Date(std::chrono::seconds(1718123456))}}},
               "nb1");
    const auto words = serviceParts(config).vocabulary->words();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), "Tavrinwort");
    EXPECT_NE(std::find(words.begin(), words.end(), "Zyxorbat"), words.end());

    // Clearing the folder also drops the confirmed text, whose word would otherwise still be
    // there. The unreadable vocabulary file must then give an empty list, not a failure.
    fs::remove_all(home() / "corrections");
    test::writeFile(home() / "corrections" / "vocabulary.json", "{not json");
    EXPECT_TRUE(serviceParts(config).recognizer->vocabulary().words().empty());
}

}  // namespace
}  // namespace tavrin
