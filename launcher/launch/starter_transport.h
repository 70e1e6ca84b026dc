#pragma once
// The project's starter learns the game services' host from three variables
// of its environment, which it inherits from the launcher at its start. They
// are set for that moment only: every later child of the launcher (the
// updater, a runtime installer) must start without them.
#include <array>
#include <string>

namespace lc {

inline constexpr std::array<const wchar_t*, 3> kStarterTransportVariables = {L"TVL_GAME_DOMAIN", L"TVL_AUTH_DOMAIN",
                                                                             L"TVL_UPDATE_DOMAIN"};

// Sets the three variables of the launcher process to host for the guard's
// life and removes them on destruction. "Windows не смогла настроить адрес
// игрового сервера" at the first failure (what was set is removed again).
class StarterTransport {
public:
    explicit StarterTransport(const std::wstring& host);
    ~StarterTransport();
    StarterTransport(const StarterTransport&) = delete;
    StarterTransport& operator=(const StarterTransport&) = delete;
};

}  // namespace lc
