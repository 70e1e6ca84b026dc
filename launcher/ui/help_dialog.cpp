// The F1 help picture: the launcher's own copy of the game's key help, shown
// whatever image the player chose to put into the game.
#include "launcher/app/app.h"

namespace lc {

void App::helpOverlayDialog()
{
    Renderer& r = *renderer;
    const Box panel{350, 250, 2900, 1900};
    r.fillBox(panel, L"#FF091625", 50);
    addHitRegion(panel, "modal");
    r.drawImage(L"images/game/f1_help_overlay.png", {450, 350, 2700, 1518}, 28, 1, false, false);
    button({1350, 1930, 900, 140}, L"Закрыть", "dismiss", 48, L"#1FFFFFFF");
}

}  // namespace lc
