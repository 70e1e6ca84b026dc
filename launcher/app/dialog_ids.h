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

}  // namespace lc
