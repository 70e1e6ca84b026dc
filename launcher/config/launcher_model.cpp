/*
 * Holds small helpers of the model: a server's comparison with the built-in address, the option
 * defaults and the clock.
 */
#include "launcher/config/launcher_model.h"

#include <chrono>

#include "builddata/main_server.h"

namespace lc {

bool Server::differsFromBuiltInMain() const
{
    if (mainRoster) return false;
    return host != mainServerAddress.get() || port != mainServerPort;
}

// The keys must match those readDefaults demands; mergeServerDefaults compares against these
// values until server defaults are stored.
nlohmann::json defaultServerDefaults()
{
    return {
        {"windowWidthDip", 864}, {"speedLimit", 0},     {"disableFoliage", true}, {"useEnb", false},
        {"hideOnGame", false},   {"runAs", false},      {"streamMode", false},    {"directXWrapper", false},
        {"replaceHelp", false},  {"queryServer", true},
    };
}

int64_t unixSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace lc
