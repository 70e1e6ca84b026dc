#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "install/manifest.h"
#include "install/tests/install_fixture.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace lc::testing;

// Real builds hold many empty files; each must install like any other, in
// both directions of an update and when a repair brings it back.
TEST(EmptyFiles, AreInstalledUpdatedBothWaysAndRepaired)
{
    PlainMirror mirror;
    TempFolder temp;
    const fs::path game = temp / L"game";
    const auto live = [&](const std::string& path) { return game / lc::utf8ToWide(path); };
    SyntheticRecipe recipe;
    recipe.generatedFiles = 30;
    recipe.largeFiles = 0;
    SyntheticBuild first = firstBuild(recipe, buildVersion(1));
    first.bundled = true;  // the small files come in bundles, which hold no empty object
    const SyntheticBuild second = nextBuild(first, buildVersion(2), 2, 3, 2);

    std::string emptied, filled, added;
    for (const auto& file : second.files) {
        const SyntheticFile* before = first.find(file.path);
        if (!before && file.content.empty()) added = file.path;
        if (before && file.content.empty() && !before->content.empty()) emptied = file.path;
        if (before && !file.content.empty() && before->content.empty()) filled = file.path;
    }
    ASSERT_FALSE(emptied.empty());
    ASSERT_FALSE(filled.empty());
    ASSERT_FALSE(added.empty());

    const struct {
        const char* phase;
        const SyntheticBuild& build;
        std::function<void()> damage;
        std::size_t toFetch;  // before the run; 0: not checked
    } runs[] = {
        {"fresh install", first, {}, 0},
        {"update", second, {}, 0},
        {"repair",
         second,
         [&] {
             fs::remove(live(added));                       // missing
             writeFile(live(emptied), "a player's bytes");  // an empty file must replace them
             writeFile(live(filled), "");                   // replaced by its content again
         },
         3},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.phase);
        if (run.damage) run.damage();
        const lc::Manifest manifest = lc::parseManifestText(mirror.publish(run.build));
        if (run.toFetch) EXPECT_EQ(filesToFetch(game, manifest), run.toFetch);
        installFrom(game, manifest, mirror.sourceUrl());
        EXPECT_EQ(differencesFrom(game, run.build), std::vector<std::string>{});
        EXPECT_EQ(filesToFetch(game, manifest), 0u);
        for (const auto& file : run.build.files)
            if (file.content.empty()) EXPECT_EQ(fs::file_size(live(file.path)), 0u) << file.path;
    }
}

}  // namespace
