/*
 * Maps a field id to the string it edits, its length limit and its nickname status, and carries a
 * caret position through the nickname rewrite.
 */
#include "launcher/ui/text_field.h"

#include <algorithm>

#include "launcher/config/nickname.h"

namespace lc {
namespace {

constexpr std::size_t kNicknameLimit = 24;
constexpr std::size_t kArgumentsLimit = 2048;

}  // namespace

std::wstring& fieldText(App& app, int field)
{
    if (field == kLoginNicknameField) return app.loginNickname;
    if (field == kArgumentsField) return app.model.arguments;
    return app.model.nickname;
}

std::size_t fieldLimit(int field)
{
    return field == kArgumentsField ? kArgumentsLimit : kNicknameLimit;
}

bool isNicknameField(int field)
{
    return field == kMainNicknameField || field == kLoginNicknameField;
}

std::uint64_t normalizedPosition(const std::wstring& text, std::uint64_t position, std::size_t normalizedLength)
{
    // A position past the end counts as the end: 12 in a five-unit text becomes 5. The normalized
    // length of the prefix is then the new position.
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(position, text.size()));
    const std::size_t before = normalizeNickname(std::wstring_view(text).substr(0, end)).size();
    return std::min(before, normalizedLength);
}

}  // namespace lc
