#pragma once
// The desktop integration behind two registry keys (internal to common/platform):
//  - autostart entries $XDG_CONFIG_HOME/autostart/<name>.desktop for the Windows Run key values;
//  - link-scheme handlers $XDG_DATA_HOME/applications/mvgb-<scheme>-handler.desktop, made the
//    default x-scheme-handler/<scheme> in $XDG_CONFIG_HOME/mimeapps.list.
// Each entry also keeps the registry value it was made from, so reads give back exactly what was
// written; entries without that mark belong to someone else and are neither read nor touched.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvgb::os {

/// The Exec value (already escaped for the desktop-entry file) for a Windows command text:
/// split by the Windows rules, each argument quoted and escaped as the Exec syntax requires.
/// With `linkArgument`, an argument "%1" becomes the field code %u. Empty when nothing is left.
std::string DesktopExecValue(std::string_view windowsCommand, bool linkArgument);

bool WriteAutostartEntry(const std::string& name, const std::string& command);
std::optional<std::string> ReadAutostartEntry(const std::string& name);
bool DeleteAutostartEntry(const std::string& name);
/// Value names of our autostart entries.
std::vector<std::string> AutostartEntryNames();

/// "mvgb" for "mvgb\Shell\Open\Command" (any letter case); nullopt for other keys.
std::optional<std::string> SchemeOfCommandKey(std::string_view relativeKey);
bool WriteSchemeHandler(const std::string& scheme, const std::string& command);
std::optional<std::string> ReadSchemeHandler(const std::string& scheme);
bool DeleteSchemeHandler(const std::string& scheme);
/// Schemes of our handler entries.
std::vector<std::string> SchemeHandlerSchemes();

}  // namespace mvgb::os
