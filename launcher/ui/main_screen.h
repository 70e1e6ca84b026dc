#pragma once
// What the main screen writes about the servers, apart from drawing it.
#include <cstdint>
#include <string>

#include "launcher/config/launcher_model.h"

namespace lc {

// The name a server is shown under in every server list: the main roster's
// servers, and the first server under its old name, show as "SELTIS".
std::wstring serverDisplayName(const Server& server);

// The count of a server row in two parts: the players (drawn bold) and the
// rest, " / " + the limit and the queue when there is one.
struct ServerCountTexts {
    std::wstring players;
    std::wstring rest;
};
ServerCountTexts serverCountTexts(const Server& server, bool queryServer);

// The grey note after a server's name; empty draws nothing.
std::wstring serverStatusText(const Server& server, bool queryServer, std::uint64_t nowMs);

// The header's total online count.
std::wstring onlineTotalText(const LauncherModel& model, bool queryServer);

}  // namespace lc
