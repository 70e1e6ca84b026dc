#include "launcher/launch/guid_text.h"

#include <windows.h>

#include <objbase.h>

#include <stdexcept>

#include "core/win_error.h"

namespace lc {

std::wstring newGuidText(const char* failureMessage)
{
    GUID guid{};
    wchar_t text[40] = {};
    // StringFromGUID2 counts the terminator: 39 for the 38 characters.
    checkHr(CoCreateGuid(&guid), failureMessage);
    if (StringFromGUID2(guid, text, 40) != 39) throw std::runtime_error(failureMessage);
    return text;
}

}  // namespace lc
