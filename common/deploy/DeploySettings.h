#pragma once
// The deployment settings: Deploy.ini (UTF-8 INI) in the program folder, or the file named by
// MVGB_DEPLOY_INI. Every key is optional; without the file every value is the embedded default
// (the local portal). One reader for the whole code base.
#include <map>
#include <string>

namespace mvgb::deploy {

struct DeploySettings {
  std::string contentServer = "http://127.0.0.1:8764";   // [Servers] Content
  std::string accountServer = "http://127.0.0.1:8764";   // [Servers] Account
  std::string website = "http://127.0.0.1:8764/";        // [Servers] Website
  std::string ansiCodePage = "GBK";                      // [Text] AnsiCodePage
  std::string accountKeySuffix;                          // [Keys] AccountKeySuffix (empty: built-in)
  std::string gameHostKey = "nixo";                      // [Keys] GameHostKey
  std::string updatePublicKey;                           // [Keys] UpdatePublicKey
  /// Every key read, as "Section.Key" (for settings a component adds on its own).
  std::map<std::string, std::string> values;

  /// A value by section and key (case-insensitive), or `fallback`.
  std::string Value(const std::string& section, const std::string& key, const std::string& fallback = {}) const;
};

/// Parses INI text: [Section] lines, key=value lines, ';' and '#' comments (whole-line or after a
/// value when preceded by white space), surrounding white space trimmed. Unknown lines are skipped.
DeploySettings ParseDeploySettings(const std::string& iniText);
/// Reads MVGB_DEPLOY_INI when set, else <programDir>/Deploy.ini; defaults when there is no file.
DeploySettings LoadDeploySettings(const std::string& programDir);

}  // namespace mvgb::deploy
