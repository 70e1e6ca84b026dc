#pragma once
// Shared by the install transaction, start-up check and crash tests: a
// synthetic game published on the run's nginx mirror under the official
// endpoint names, folder snapshots and the environment an install gets from
// the rooms above it.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builddata/manifest_endpoints.h"
#include "builddata/mirror_host.h"
#include "builddata/project_game_paths.h"
#include "install/install_transaction.h"
#include "install/manifest.h"
#include "testing/loopback.h"
#include "testing/synthetic_build.h"

namespace lc::testing {

// Files only this project ships, in the synthetic game (sorted, as the
// table must be).
const std::vector<std::string>& syntheticProjectPaths();
// A project file no synthetic build ships any more (a removal target).
inline constexpr char kRetiredProjectPath[] = "models/project/gamma.txd";

// Every start file a start-up catalog requires, the project files and the
// generated rest.
SyntheticRecipe gameRecipe(std::size_t generatedFiles = 300, std::size_t largeFiles = 2);

// Release revisions for the builds of one test, from newest floor on.
std::string buildVersion(int generation);

// The official endpoints moved onto this test's folder of the nginx mirror:
// the primary mirror serves manifest and objects, the web site and the other
// mirrors serve nothing. The project path table names the synthetic
// project files. Both replacements end with the object.
class OfficialMirror {
public:
    OfficialMirror();
    const MirrorFolder& folder() const { return mirror_; }
    // Publishes the build as the current one; returns its manifest text.
    std::string publish(const SyntheticBuild& build) const;
    // The official manifest URL of the primary mirror.
    std::string sourceUrl() const;
    // Requests that reached this mirror folder so far whose line holds needle.
    std::size_t requests(std::string_view needle) const;

private:
    MirrorFolder mirror_;
    BuildValue<std::string>::Override primary_;
    BuildValue<ManifestEndpoints>::Override endpoints_;
    BuildValue<std::vector<std::string>>::Override projectPaths_;
};

// A plain mirror folder for installs from a non-official source.
struct PlainMirror {
    MirrorFolder folder{"plain"};
    std::string publish(const SyntheticBuild& build) const;  // returns the manifest text
    std::string sourceUrl() const;
};

// relative generic path -> SHA-256 of every file in the folder, service
// entries (".launcher-*" at the top) left out.
using FolderDigests = std::map<std::string, std::string>;
FolderDigests folderDigests(const std::filesystem::path& folder);
FolderDigests buildDigests(const SyntheticBuild& build);

// Files of the build that are missing or differ, and the removed ones still
// present; empty when the folder holds exactly the build.
std::vector<std::string> differencesFrom(const std::filesystem::path& folder, const SyntheticBuild& build);

// The environment of an install that no game blocks.
InstallEnvironment freeEnvironment();

// Installs manifest from source into game in that environment: no progress
// sinks, no cancel, the withdrawn-cache sweep on.
void installFrom(const std::filesystem::path& game, const Manifest& manifest, const std::string& source,
                 std::uint64_t speedLimit = 0);

// Files the verification still wants to fetch.
std::size_t filesToFetch(const std::filesystem::path& folder, const Manifest& manifest);

}  // namespace lc::testing
