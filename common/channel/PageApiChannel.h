#pragma once
// The page API channel between any process and the running box: the box's main window is found
// by class and title; a request is a JSON text sent as WM_COPYDATA (UTF-16, synchronous); the one
// request with a reply ("DownloadTask") names a reply area that the sender creates beforehand.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/MemoryShare.h"
#include "platform/WindowMessages.h"

namespace mvgb::channel {

/// The class and title of the box's main window.
inline constexpr const char* kBoxClassName = "TMainForm";
inline constexpr const char* kBoxTitle = "米沃游戏盒";

/// The running box's main window, or none.
std::optional<os::WindowHandle> FindBoxWindow();

/// A reply-area name: "nixo.%d" with a number from 0 to 99 drawn from a generator seeded with the
/// low 32 bits of the high-resolution clock.
std::string NewShareName();

/// Creates a reply area under a name nobody uses: draws names with NewShareName and creates the
/// area exclusively, drawing again while the name is taken (at most `maxDraws` times). Two
/// simultaneous senders therefore never share an area. Null when no free name was found.
std::unique_ptr<TMemoryShare> CreateReplyArea(int maxDraws = 500);

/// Sends the request (UTF-8 JSON text) to the window as WM_COPYDATA with dwData 0 and the text as
/// UTF-16 without a terminating zero, and waits until the box has handled it. Sends nothing (false)
/// when the window is no longer a window or the text has two UTF-16 code units or fewer. With a
/// `timeoutMs` of 0 or more, also false when the box has not answered within that time.
bool SendToBox(const os::WindowHandle& window, const std::string& request, int timeoutMs = -1);

/// Box side: the request text of a WM_COPYDATA payload, cbData / 2 UTF-16 code units (an odd last
/// byte is dropped), as UTF-8.
std::string ReadCopyDataText(const std::vector<uint8_t>& data);

}  // namespace mvgb::channel
