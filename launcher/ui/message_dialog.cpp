// The message dialog: a title, a text and one button that closes it. Every
// message the launcher shows to the player goes through it.
#include "launcher/app/app.h"

namespace lc {

void App::messageDialog()
{
    Renderer& r = *renderer;
    const Box panel{800, 650, 2000, 1150};
    r.fillBox(panel, L"#FF091625", 50);
    r.strokeBox(panel, L"#26FFFFFF", 3, 50);
    addHitRegion(panel, "modal");
    r.drawText(messageTitle, {920, 780, 1760, 180}, 68, L"#F2EDEDED", true, DWRITE_TEXT_ALIGNMENT_CENTER, true, 0);
    r.drawText(messageText, {920, 1000, 1760, 480}, 46, L"#B3FFFFFF", false, DWRITE_TEXT_ALIGNMENT_CENTER, true, 0);
    button({1050, 1530, 1500, 150}, L"Понятно", "dismiss", 48, L"#1FFFFFFF");
}

}  // namespace lc
