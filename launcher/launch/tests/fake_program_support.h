#pragma once
// The stand-in program (testing/fake_program.h) as the start and the runtime
// installer tests use it besides: its signed copies and the known-file record
// of any file.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builddata/known_game_file.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "testing/fake_program.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace lc::testing {

// A copy the code-signing fixture signed (microsoft.exe, other-publisher.exe, ...).
inline std::filesystem::path signedProgram(const wchar_t* name)
{
    const std::filesystem::path path = unixPathForWine(requireEnv("LC_TEST_SIGNED_PROGRAMS")) / name;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error("the code-signing fixture made no " + wideToUtf8(name));
    return path;
}

inline KnownGameFile knownFileOf(const std::filesystem::path& path)
{
    return {std::filesystem::file_size(path), sha256File(path)};
}

}  // namespace lc::testing
