#pragma once
// The safe-path check every relative path taken from a document (manifest
// entries, catalogs) passes before it may name anything in a game folder,
// and the path key that decides when two such paths name the same file.
#include <string>
#include <string_view>

namespace lc {

// Returns the path as UTF-16 with its case and separators unchanged, or
// throws: "Unsafe manifest path", "Invalid UTF-8", "Absolute manifest path",
// "Unsafe path component", "Reserved launcher transaction path",
// "Reserved Windows path".
std::wstring checkManifestPath(std::string_view path);

// The key of a relative path, without any check: '/' separators (a run of
// separators counts as one, as it does for Windows) and letters folded as
// Windows compares file names (foldPathCase). Equal keys name one file.
std::wstring pathKeyOf(std::wstring_view path);

// Checks the path and returns its key.
std::wstring manifestPathKey(std::string_view path);

}  // namespace lc
