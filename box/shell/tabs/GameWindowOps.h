#pragma once
// The two operations the box does on a hosted game's window, a window of another process
// (X11 window ids). Both open their own display connection, so any thread may call them; both do
// nothing when there is no X display or the window is gone.
#include <cstdint>
#include <optional>
#include <vector>

namespace mvgb::box {

/// The process id the window's program gives as its own (_NET_WM_PID); nullopt when the window
/// is gone, has none, or there is no X display.
std::optional<uint32_t> WindowProcessId(uint64_t window);
/// The window's ancestors up to the root window (the root not included), nearest first; at most
/// `limit` of them. Empty when the window is gone or there is no X display.
std::vector<uint64_t> WindowAncestors(uint64_t window, size_t limit = 64);
/// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
void RequestWindowClose(uint64_t window);
/// Hides the window and makes the root window its parent again, so that it outlives the box's
/// panel that held it (an X window goes away with its parent) until its own program closes it.
void ReleaseWindowToRoot(uint64_t window);
/// Gives `window` the size width x height at (0, 0) inside its parent, maps it and raises it.
void FitWindowToParent(uint64_t window, uint32_t width, uint32_t height);

}  // namespace mvgb::box
