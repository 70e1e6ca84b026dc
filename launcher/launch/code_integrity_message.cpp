/*
 * Looks a launch failure code up in a table whose rows match by Windows error or by NTSTATUS, so
 * 577 from CreateProcessW and an exit code of 0xC0000428 give the same text; a code in neither
 * column gives an empty string.
 */
#include "launcher/launch/code_integrity_message.h"

#include <array>

namespace lc {
namespace {

struct Refusal {
    std::uint32_t windowsError;
    std::uint32_t status;
    const wchar_t* message;
};

constexpr std::array<Refusal, 2> kRefusals{{
    {577, 0xC0000428,
     L"Windows отклонила цифровую подпись файла игры (0xC0000428). Проверьте файлы игры. Если ошибка повторится, "
     L"сообщите в поддержку имя файла."},
    {4551, 0xC0E90002,
     L"Windows заблокировала файл игры политикой целостности (0xC0E90002). Пришлите в поддержку код и имя файла из "
     L"окна Windows."},
}};

}  // namespace

std::wstring codeIntegrityLaunchMessage(std::uint32_t code)
{
    for (const Refusal& refusal : kRefusals)
        if (code == refusal.windowsError || code == refusal.status) return refusal.message;
    return {};
}

}  // namespace lc
