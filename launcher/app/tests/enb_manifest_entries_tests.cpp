/*
 * These tests check how a manifest's ENB entries are adapted to the player's choice. Small helpers
 * build a manifest from plain path lists and read the lists back, so a case can be compared as a
 * whole, order included. Only the top-level module is renamed, and two variants of it in one build
 * are an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/app/enb_manifest_entries.h"

namespace {

// Fills in paths only; the other members of each entry keep their defaults.
lc::Manifest manifestOf(const std::vector<std::string>& files, const std::vector<std::string>& removed)
{
    lc::Manifest manifest;
    for (const std::string& path : files) {
        lc::ManifestFile file;
        file.path = path;
        manifest.files.push_back(std::move(file));
    }
    for (const std::string& path : removed) {
        lc::ManifestRemoval removal;
        removal.path = path;
        manifest.removed.push_back(std::move(removal));
    }
    return manifest;
}

std::vector<std::string> filePaths(const lc::Manifest& manifest)
{
    std::vector<std::string> paths;
    for (const auto& file : manifest.files) paths.push_back(file.path);
    return paths;
}

std::vector<std::string> removedPaths(const lc::Manifest& manifest)
{
    std::vector<std::string> paths;
    for (const auto& removal : manifest.removed) paths.push_back(removal.path);
    return paths;
}

// A published module takes the lowercase name for the chosen state, and removals of either name
// are dropped whatever their case, so the update cannot delete the file it installs. With ENB off,
// _ENBSeries.asi becomes _enbseries.not_use_asi in its old place, and only old.txt and zz.txt are
// still removed. Without a top-level module the removals stay.
TEST(EnbManifestEntries, TheTopLevelModuleTakesTheChosenNameAndIsNeverRemoved)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> removed;
        bool useEnb;
        std::vector<std::string> expectedFiles;
        std::vector<std::string> expectedRemoved;
    };
    const std::vector<Case> cases = {
        {"mixed case, ENB off",
         {"gta_sa.exe", "_ENBSeries.asi", "data/x.dat"},
         {"old.txt", "_enbseries.asi", "_ENBSERIES.NOT_USE_ASI", "zz.txt"},
         false,
         {"gta_sa.exe", "_enbseries.not_use_asi", "data/x.dat"},
         {"old.txt", "zz.txt"}},
        {"inactive name, ENB on",
         {"_enbseries.not_use_asi"},
         {"_enbseries.asi"},
         true,
         {"_enbseries.asi"},
         {}},
        {"a sub-folder's file of that name is an ordinary file",
         {"mods/_enbseries.asi", "a.txt"},
         {"_enbseries.asi", "mods/_enbseries.not_use_asi"},
         true,
         {"mods/_enbseries.asi", "a.txt"},
         {"_enbseries.asi", "mods/_enbseries.not_use_asi"}},
        {"no module: removals stay",
         {"a.txt"},
         {"_enbseries.not_use_asi"},
         false,
         {"a.txt"},
         {"_enbseries.not_use_asi"}},
    };
    for (const Case& c : cases) {
        lc::Manifest manifest = manifestOf(c.files, c.removed);
        lc::adaptEnbEntries(manifest, c.useEnb);
        EXPECT_EQ(filePaths(manifest), c.expectedFiles) << c.name;
        EXPECT_EQ(removedPaths(manifest), c.expectedRemoved) << c.name;
    }
}

TEST(EnbManifestEntries, BothVariantsInOneBuildAreRefused)
{
    // The conflict does not depend on the choice, so both settings must refuse it. The differing
    // case in the second name shows that the comparison ignores case.
    for (const bool useEnb : {false, true}) {
        lc::Manifest manifest = manifestOf({"_enbseries.asi", "b.txt", "_EnbSeries.Not_Use_Asi"}, {});
        try {
            lc::adaptEnbEntries(manifest, useEnb);
            // Reached only when nothing was thrown; it records the failure without ending the
            // loop.
            ADD_FAILURE() << "accepted both variants";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "В сборке опубликованы обе версии ENB. Оставьте один файл");
        }
    }
}

}  // namespace
