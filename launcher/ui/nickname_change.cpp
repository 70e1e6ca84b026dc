// The main nickname changed: remember it across runs at once (the registry
// store outlives a crash of the launcher) and start its effect when it is one
// of the special nicknames.
#include <string>

#include "core/launcher_log.h"
#include "launcher/app/app.h"
#include "launcher/config/registry_store.h"
#include "launcher/ui/text_field.h"

namespace lc {
namespace {

constexpr int kSnapshotKind = 1;
constexpr int kSoundKind = 2;
constexpr int kSnapshotAndSoundKind = 4;

}  // namespace

void App::nicknameChanged()
{
    if (focusedField != kMainNicknameField) return;
    if (model.nickname != lastCommittedNickname) {
        lastCommittedNickname = model.nickname;
        if (!isolated) {
            try {
                model.saveRegistry(seams_.places ? std::wstring_view(seams_.places->registryKey)
                                                 : kLauncherRegistryKey);
            } catch (const std::exception& error) {
                logLine(error.what());
            }
        }
    }
    const int kind = effect.trigger(model.nickname, fixedClock.value_or(nowMs()));
    if (kind == kSnapshotKind || kind == kSnapshotAndSoundKind) snapshotFrameForEffect();
    if ((kind == kSoundKind || kind == kSnapshotAndSoundKind) && !isolated) effect.playSound();
}

}  // namespace lc
