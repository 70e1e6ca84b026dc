// The backend of a build without the web-view control: asking for an
// environment fails at once, so the host reports the HTML face failed and
// the launcher opens with its native screens.
#include "launcher/ui/design_port.h"

namespace lc::design {
namespace {

class MissingControl final : public Backend {
public:
    HRESULT createEnvironment(const std::filesystem::path&, EnvironmentCompleted) override
    {
        // The completion is never called: the call's own failure is the report.
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
};

}  // namespace

std::shared_ptr<Backend> missingControlBackend()
{
    return std::make_shared<MissingControl>();
}

}  // namespace lc::design
