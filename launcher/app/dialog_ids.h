#pragma once
// The values of App::dialog: which dialog is open over the main screen.
namespace lc {

inline constexpr int kNoDialog = 0;
inline constexpr int kSettingsDialog = 1;
inline constexpr int kLoginDialog = 2;
inline constexpr int kPackagesDialog = 3;
inline constexpr int kMessageDialog = 4;
inline constexpr int kFailedSessionDialog = 5;
inline constexpr int kHelpDialog = 6;
inline constexpr int kNicknameDialog = 7;
inline constexpr int kPrivacyDialog = 9;

// The message dialog's title for an action that failed, from a click, a key
// or a page message alike.
inline constexpr wchar_t kActionFailedTitle[] = L"Не удалось выполнить действие";
// The title of the page's nickname dialog and of the refusal of a nickname
// the page sent.
inline constexpr wchar_t kNicknameCheckTitle[] = L"Проверьте никнейм";

}  // namespace lc
