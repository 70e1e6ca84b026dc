#include <gtest/gtest.h>

#include <string>

#include "render_test_support.h"

namespace {

using namespace lc::rendertest;

// The pictures the main screen draws from the shipped folder. The renderer
// skips a file it cannot open or decode without a word, so a missing or broken
// picture would only show as an empty spot on the screen.
const wchar_t* const shippedPictures[] = {
    L"cached/D955711779B68AFBD39363263D95EC17D41756D2.jpg",
    L"images/buttons/playbutton.jpg",
    L"images/actions/loudlyaction.png",
    L"brand/t-dark.png",
    L"brand/app-icon.png",
    L"brand/illustrated-banner-clean.png",
    L"brand/trevalon-wordmark.png",
    L"cached/apartments-auto-moto.png",
    L"cached/9DF6B29ADAEA7282DD9123AA53C3C6DE00DB2E89-clean.png",
    L"cached/AE17F991EDBD8959C6EA4D104E7EC49C1ACB38D6-clean.png",
};

struct ShippedIcon {
    const wchar_t* name;
    bool dark;
};

const ShippedIcon shippedIcons[] = {
    {L"anonymousicon", false},    {L"settingsicon", false},     {L"closeicon", false},
    {L"onlineservericon", false}, {L"arrowsicon", true},        {L"arrowsicon-light", false},
    {L"selectservericon", false}, {L"settingsicon", true},      {L"anonymousicon", true},
};

std::string narrow(const std::wstring& text)
{
    return {text.begin(), text.end()};
}

int inkedPixels(const lc::PixelFrame& frame)
{
    int count = 0;
    for (std::uint32_t y = 0; y < frame.height; ++y)
        for (std::uint32_t x = 0; x < frame.width; ++x)
            if (!closeTo(pixelAt(frame, x, y), background, 2)) ++count;
    return count;
}

TEST(ShippedPictures, EveryPictureOfTheMainScreenDecodesAndCoversItsBox)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    for (const wchar_t* picture : shippedPictures) {
        auto renderer = smallCapture();
        const lc::PixelFrame frame =
            captureFrame(*renderer, [&](lc::Renderer& r) { r.drawImage(picture, {0, 0, 3600, 2400}, 0, 1, false, false); });
        EXPECT_EQ(renderer->cachedImageCount(), 1u) << narrow(picture) << " did not load";
        // Even the sparest mark, stretched over the canvas, inks a tenth of it.
        EXPECT_GT(inkedPixels(frame), static_cast<int>(frame.width * frame.height / 10))
            << narrow(picture) << " drew next to nothing";
    }
}

TEST(ShippedPictures, IconsComeInTheFormsTheScreensAskFor)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    for (const ShippedIcon& icon : shippedIcons) {
        auto renderer = smallCapture();
        const lc::PixelFrame frame =
            captureFrame(*renderer, [&](lc::Renderer& r) { r.drawIcon(icon.name, {0, 0, 3600, 2400}, icon.dark, 1); });
        const std::string what = narrow(icon.name) + (icon.dark ? " (dark)" : "");
        EXPECT_EQ(renderer->cachedImageCount(), 1u) << what << " did not load";
        // A light form brightens the dark canvas somewhere, a dark form never does.
        const int light = lightPixels(frame, 0, 0, frame.width, frame.height, 200);
        if (icon.dark)
            EXPECT_EQ(light, 0) << what;
        else
            EXPECT_GT(light, 1000) << what;
    }
}

}  // namespace
