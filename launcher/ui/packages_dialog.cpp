// The runtime packages dialog: what the game's runtime packages are and that
// their installers will open, with the way back to the settings and the
// start of the installation.
#include "launcher/app/app.h"

namespace lc {

void App::packagesDialog()
{
    Renderer& r = *renderer;
    const Box panel{800, 690, 2000, 1020};
    r.fillBox(panel, L"#FF091625", 50);
    r.strokeBox(panel, L"#26FFFFFF", 3, 50);
    addHitRegion(panel, "modal");
    r.drawText(L"Пакеты для игры", {920, 810, 1760, 120}, 68, L"#F2EDEDED", true, DWRITE_TEXT_ALIGNMENT_CENTER, false,
               0);
    r.drawText(L"DirectX, Visual C++ (x86) и .NET Framework при необходимости.\n"
               L"Установщики Microsoft откроются по очереди.",
               {950, 1000, 1700, 350}, 48, L"#B3FFFFFF", false, DWRITE_TEXT_ALIGNMENT_CENTER, true, 0);
    button({940, 1480, 790, 140}, L"Назад", "packages-back", 48, L"#1FFFFFFF");
    button({1770, 1480, 890, 140}, L"Установить", "packages-install", 48, L"#FF2563EB");
}

}  // namespace lc
