#pragma once
// The main window's messages. Other processes and the box's own parts reach the main window only
// through these (posted or sent to its endpoint, class "TMainForm", title "米沃游戏盒").
#include <cstdint>

#include "platform/WindowMessages.h"

namespace mvgb::box {

inline constexpr const char* kMainFormClass = "TMainForm";
inline constexpr const char* kApplicationTitle = "米沃游戏盒";
/// The single-instance mutex of a user session.
inline constexpr const char* kInstanceMutexName = "{C724F31D-C704-4144-8942-3B0857251739}";
/// The registered message of the updater: stop the downloads and end.
inline constexpr const char* kExitMessageName = "MvGameBox.Exit";

inline constexpr uint32_t WM_SHOW_BOX = os::WM_USER + 1;            // 1025
inline constexpr uint32_t WM_LOGIN_BEGIN = os::WM_USER + 2;         // 1026
inline constexpr uint32_t WM_LOGIN_END = os::WM_USER + 3;           // 1027
inline constexpr uint32_t WM_DOWNLOADS_CHANGED = os::WM_USER + 4;   // 1028
inline constexpr uint32_t WM_DOWNLOADED_CHANGED = os::WM_USER + 5;  // 1029
inline constexpr uint32_t WM_EDIT_GAME = os::WM_USER + 6;           // 1030
inline constexpr uint32_t WM_REFRESH_HOME = os::WM_USER + 7;        // 1031

}  // namespace mvgb::box
