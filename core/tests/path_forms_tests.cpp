#include <gtest/gtest.h>

#include "core/text.h"
#include "core/path_forms.h"

namespace {

TEST(LexicallyNormalPath, ResolvesDotsAndKeepsLongPathPrefix)
{
    struct Case {
        std::wstring path;
        std::wstring normal;
    } cases[] = {
        {L"C:/Games/./Other/../GTA", L"C:\\Games\\GTA"},
        {L"C:\\Games\\\\GTA\\", L"C:\\Games\\GTA\\"},
        {L".\\gta_sa.exe", L"gta_sa.exe"},
        {L"\\\\?\\C:\\Games\\sub\\..\\gta_sa.exe", L"\\\\?\\C:\\Games\\gta_sa.exe"},
        {L"\\\\server\\share\\gta\\.", L"\\\\server\\share\\gta\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lc::lexicallyNormalPath(c.path).native(), c.normal) << lc::wideToUtf8(c.path);
    }
}

}  // namespace
