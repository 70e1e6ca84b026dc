#pragma once
// The launcher's three single-line text fields: which text each one edits,
// how long it may grow and whether it holds a nickname. Keys, typed units,
// focusing and the dispatcher's "field:" ids all go through these, so the
// three never disagree about a field.
#include <cstddef>
#include <string>

#include "launcher/app/app.h"

namespace lc {

inline constexpr int kNoField = 0;
inline constexpr int kMainNicknameField = 1;
inline constexpr int kLoginNicknameField = 2;
inline constexpr int kArgumentsField = 3;

// The text a field edits; an unknown id edits the main nickname.
std::wstring& fieldText(App& app, int field);
// Its limit in UTF-16 units.
std::size_t fieldLimit(int field);
bool isNicknameField(int field);

// The nickname rule rewrites the text around the caret; a position keeps its
// place after the characters before it, as far as the new text reaches.
std::uint64_t normalizedPosition(const std::wstring& text, std::uint64_t position, std::size_t normalizedLength);

}  // namespace lc
