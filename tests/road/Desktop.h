#pragma once
// The X11 desktop as a person sees it, through xdotool and xwininfo: windows by title, their
// places and parents, mouse clicks into them, and pictures of them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mvgb::test {

struct TWindowGeometry {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

/// Runs a program (no shell) and gives its standard output; nullopt when it failed.
std::optional<std::string> RunForOutput(const std::vector<std::string>& argv, int timeoutMs = 10000);

/// Visible windows whose title matches the regular expression `title`, oldest first.
std::vector<std::string> FindWindows(const std::string& title);
std::optional<TWindowGeometry> Geometry(const std::string& window);
/// The window's parent, or nullopt for a top-level window (whose parent is the root).
std::optional<std::string> Parent(const std::string& window);
/// A left click at (x, y) inside the window.
bool ClickAt(const std::string& window, int x, int y);
/// Saves a picture of the window (the root window for "root") as PNG.
bool SaveScreenshot(const std::string& window, const std::string& file);

/// Polls `done` every 50 ms until it holds; false after `timeoutMs`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

}  // namespace mvgb::test
