#include "core/path_case.h"

#include <windows.h>

#include "core/win_error.h"

namespace lc {

std::wstring foldPathCase(std::wstring_view text)
{
    if (text.empty()) return {};
    // Without LCMAP_LINGUISTIC_CASING the mapping is the one the file system
    // uses: one unit for one unit, no language's special cases.
    const int length = static_cast<int>(text.size());
    std::wstring folded(text.size(), L'\0');
    checkWin(LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), length, folded.data(), length, nullptr,
                           nullptr, 0),
             "Cannot fold path case");
    return folded;
}

bool samePathText(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() && foldPathCase(a) == foldPathCase(b);
}

}  // namespace lc
