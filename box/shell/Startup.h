#pragma once
// The entry of MvGameBox: single instance, version record, broker registration, switches, the
// windows, the updater, and the message loop.
#include <string>

namespace mvgb::box {

/// Runs the box; the process exit code.
int RunBox(int argc, char** argv);

/// The ProgID of the box's own automation class (the registration page's external object).
inline constexpr const char* kUserRegisterProgId = "MvGameBox.UserRegister";

/// Start-up step 3: the core module's "Version" written to the registry through the broker.
/// Every failure is swallowed.
void RecordVersion();

/// A second start: show the running box and hand it a bare box link. Without a link, nothing when
/// no box window is found; with one, the window of a box still starting is waited for a while.
/// False when a link was not handed over.
bool ForwardToRunningBox(const std::string& bareLink);

}  // namespace mvgb::box
