#pragma once
// What the browser engine needs before the application object exists.
namespace mvgb::box {

/// Declares the "res:" scheme, shares the GL contexts the engine's views need, and adds
/// Chromium's --no-sandbox when the box runs as root (the engine refuses to start otherwise).
/// Call before the QApplication is created.
void PrepareBrowserEngine();

}  // namespace mvgb::box
