// The page's messages reach the App through the one handler the web view's
// message drain calls, so the self-check sends exactly what the page sends.
#include "launcher/selfcheck/ui_smoke_run.h"

namespace lc {

void sendPageMessage(App& app, const nlohmann::json& message)
{
    app.handleDesignMessage(message);
}

}  // namespace lc
