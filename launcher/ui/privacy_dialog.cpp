// The privacy notice: the whole policy text, scrolled by the wheel and the
// page keys, with a continue button while a Play request waits for it.
#include <algorithm>
#include <string>

#include "builddata/privacy_policy.h"
#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/ui/widgets.h"

namespace lc {
namespace {

constexpr float kTextLeft = 450;
constexpr float kTextTop = 600;
constexpr float kTextWidth = 2630;
constexpr float kViewHeight = 1120;
constexpr float kTextSize = 40;
constexpr float kMinThumb = 80;
constexpr Box kDismissBox{2200, 1830, 900, 150};

}  // namespace

void App::openPrivacy(PrivacyRequest request)
{
    pendingPlay[0] = request.addressChecked;
    pendingPlay[1] = request.afterRepair;
    pendingPlay[2] = request.quickPlay;
    pendingPlay[3] = request.retryEntry;
    playPending = request.playPending;
    privacyScroll = 0;
    dialog = kPrivacyDialog;
    invalidate();
}

void App::privacyDialog()
{
    Renderer& r = *renderer;
    const Box panel{330, 180, 2940, 2040};
    r.fillBox(panel, L"#FF091625", 50);
    r.strokeBox(panel, L"#26FFFFFF", 3, 50);
    addHitRegion(panel, "modal");
    r.drawText(L"Политика конфиденциальности", {450, 290, 2700, 120}, 68, L"#FFFFFFFF", true,
               DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    r.drawText(L"Полный текст. Колесо мыши / PgUp / PgDn / Home / End — прокрутка.", {450, 460, 2700, 80}, 34,
               L"#B3FFFFFF", false, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);

    // The wheel and the keys move the offset freely; the text's own height
    // bounds it here, so a step past either end is undone by this frame.
    const std::wstring text = utf8ToWide(privacyPolicyDocument.get());
    const float height = r.measureTextHeight(text, kTextWidth, kTextSize, false);
    privacyScrollMax = std::max(0.0f, height - kViewHeight);
    privacyScroll = std::clamp(privacyScroll, 0.0f, privacyScrollMax);
    {
        const ClipScope clip(r, {kTextLeft, kTextTop, 2700, kViewHeight});
        r.drawText(text, {kTextLeft, kTextTop - privacyScroll, kTextWidth, height + 10}, kTextSize, L"#E6FFFFFF",
                   false, DWRITE_TEXT_ALIGNMENT_LEADING, true, 0);
    }
    if (privacyScrollMax > 0) {
        const float thumb = std::max(kViewHeight * kViewHeight / height, kMinThumb);
        r.fillBox({3150, kTextTop, 12, kViewHeight}, L"#30FFFFFF", 6);
        r.fillBox({3150, kTextTop + (kViewHeight - thumb) * privacyScroll / privacyScrollMax, 12, thumb},
                  L"#B3FFFFFF", 6);
    }

    if (playPending) {
        button({450, 1830, 1700, 150}, L"Ознакомился, продолжить", "privacy-continue", 44, L"#FF2563EB");
        button(kDismissBox, L"Не запускать", "dismiss", 44, L"#1FFFFFFF");
    } else {
        button(kDismissBox, L"Закрыть", "dismiss", 44, L"#1FFFFFFF");
    }
    button({450, 2050, 1100, 100}, L"Открыть в браузере", "privacy-open", 35, L"#1FFFFFFF");
}

}  // namespace lc
