#pragma once
// Where crash reports go: the host of the project's public website, which
// takes them over HTTPS at a fixed path. Only a build decides it; the launcher
// reads no setting or document that could send a report elsewhere.
#include <cstdint>
#include <string>

#include "builddata/build_value.h"

namespace lc {

struct SupportHost {
    std::wstring name;
    std::uint16_t port = 443;
};

extern BuildValue<SupportHost> supportHost;

}  // namespace lc
