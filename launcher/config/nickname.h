#pragma once
// The role-play servers accept only nicknames of the form Name_Surname.
// Everything that takes a nickname normalises it; everything that must refuse
// a bad one checks it. Lengths count UTF-16 units.
#include <string>
#include <string_view>

namespace lc {

// Turns typed text into the Name_Surname form as far as it can; never fails.
std::wstring normalizeNickname(std::wstring_view text);

// True when the text follows the rule (or is the one exempt nickname).
bool isValidNickname(std::wstring_view text);

// 0 for an ordinary nickname, 1..4 for the nicknames that start the
// nickname effect.
int specialNicknameKind(std::wstring_view text);

}  // namespace lc
