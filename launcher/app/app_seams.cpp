// The functions the rooms below take as parameters, because they sit under
// the room that owns them: the install engine asks the session room whether
// a game runs and the launch room which rewritten files are the player's own.
#include "launcher/app/app.h"
#include "launcher/launch/game_folder_verification.h"
#include "launcher/session/game_process.h"

namespace lc {

InstallEnvironment App::installEnvironment() const
{
    InstallEnvironment environment;
    environment.isGameRunning = isGameRunningIn;
    environment.acceptedFile = rewrittenGameFileAccepted;
    return environment;
}

bool App::gameCountsAsRunning() const
{
    return session.live() || (!model.gamePath.empty() && isGameRunningIn(std::filesystem::path(model.gamePath)));
}

UiPort& App::ui() const
{
    return seams_.ui ? *seams_.ui : *shellUiPort();
}

}  // namespace lc
