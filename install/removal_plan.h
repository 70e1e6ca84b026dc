#pragma once
// The files an install removes: the manifest's own removals plus the
// built-in ones, which always carry the withdrawn files' own digests.
#include <vector>

#include "install/manifest.h"

namespace lc {

// The withdrawn file table grouped by name, in order of first appearance.
std::vector<ManifestRemoval> groupWithdrawnFiles();

// groupWithdrawnFiles, built once per process on first use.
const std::vector<ManifestRemoval>& builtinRemovals();

// In start-up mode only the manifest's removals of project game files are
// kept; a built-in removal replaces a manifest removal of the same name, and
// is dropped when the manifest ships a file of that name.
std::vector<ManifestRemoval> removalPlan(const Manifest& manifest, bool startupMode);

}  // namespace lc
