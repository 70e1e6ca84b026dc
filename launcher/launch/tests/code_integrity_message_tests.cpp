/*
 * Checks the message chosen for a launch failure code, compared as UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "launcher/launch/code_integrity_message.h"

namespace {

TEST(CodeIntegrityLaunchMessage, WindowsErrorAndStatusOfOneRefusalShareTheirMessage)
{
    const std::string signature =
        "Windows отклонила цифровую подпись файла игры (0xC0000428). Проверьте файлы игры. Если ошибка повторится, "
        "сообщите в поддержку имя файла.";
    const std::string policy =
        "Windows заблокировала файл игры политикой целостности (0xC0E90002). Пришлите в поддержку код и имя файла из "
        "окна Windows.";
    // Codes 577 and 4551 must give the same text as their status forms, so the message shows the
    // status even when the Win32 error came in. Unrelated failures and 0 give an empty text.
    const struct {
        std::uint32_t code;
        std::string message;
    } cases[] = {{577, signature}, {0xC0000428, signature}, {4551, policy}, {0xC0E90002, policy}, {0, ""}, {193, ""},
                 {5, ""},          {0xC0000005, ""}};
    for (const auto& c : cases) EXPECT_EQ(lc::wideToUtf8(lc::codeIntegrityLaunchMessage(c.code)), c.message) << c.code;
}

}  // namespace
