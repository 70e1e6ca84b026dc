#pragma once
// The actions that start a Play attempt or lead to one: the Play button, the
// failed-session dialog's two buttons, the explicit verification and the
// privacy notice. Each returns whether the window should be repainted.
#include <string_view>

namespace lc {

class App;

// "play", "retry-entry" and "repair-play".
bool runPlayStep(App& app, std::string_view id);
// "verify": checks every file of the folder, not only the changed ones.
bool verifyFolder(App& app);
// "privacy": opens the notice and forgets a Play request waiting behind it.
bool openPrivacyNotice(App& app);
// "privacy-continue": the player accepted the notice; the waiting request
// goes on.
bool acceptPrivacyNotice(App& app);

}  // namespace lc
