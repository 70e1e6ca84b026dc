#pragma once
// Letter case as Windows compares file names: every letter that has an
// upper-case form, not only A to Z, through the system's own upper-case
// table (the file-system rule, not a language's). Two spellings that open
// one file get one key, so a folder "Данные" and "данные" is one folder.
#include <string>
#include <string_view>

namespace lc {

// The text with every letter upper-cased by the file-system rule; the length
// and every non-letter unit stay as they are.
std::wstring foldPathCase(std::wstring_view text);

// Whether two path texts are equal apart from letter case.
bool samePathText(std::wstring_view a, std::wstring_view b);

}  // namespace lc
