#pragma once
// Waiting for what another process writes into a folder: a fixture server's
// log line, a file a helper program makes. Those processes (nginx and the
// fault server run on the Linux side) can signal no Windows event, but Wine
// turns their writes into change notifications of the folder, so the wait
// wakes on each change instead of sleeping between looks.
#include <chrono>
#include <filesystem>
#include <functional>

namespace lc::testing {

// Asks ready() now and again after every change in folder (files added,
// grown or rewritten); returns true as soon as it holds, false when it still
// does not once deadline has passed.
bool waitForChangeIn(const std::filesystem::path& folder, const std::function<bool()>& ready,
                     std::chrono::milliseconds deadline);

}  // namespace lc::testing
