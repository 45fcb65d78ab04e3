/*
 * Parses INI text into a flat map keyed by the lower-cased "section.key", then copies a fixed set
 * of known keys into the typed fields, but only when their value is not empty, so absent or empty
 * keys keep the struct's defaults. LoadDeploySettings chooses the path from the environment
 * variable or the program folder and reads the whole file in binary mode. It then hands the text
 * to the parser, and a file that cannot be opened gives the defaults.
 */
#include "deploy/DeploySettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"
#include "text/Utf.h"

namespace mvgb::deploy {

namespace {
// Strips space, tab and carriage return from both ends, so "\tA = 1\r" becomes "A = 1".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}
std::string StripTrailingComment(const std::string& value) {
  for (size_t i = 0; i < value.size(); ++i) {
    if ((value[i] == ';' || value[i] == '#') && i > 0 && (value[i - 1] == ' ' || value[i - 1] == '\t'))
      return value.substr(0, i);
  }
  return value;
}
}  // namespace

std::string DeploySettings::Value(const std::string& section, const std::string& key,
                                  const std::string& fallback) const {
  // Built exactly as the parser builds its keys, so both the section and the key match
  // case-insensitively.
  auto it = values.find(text::AsciiLower(section) + "." + text::AsciiLower(key));
  return it == values.end() ? fallback : it->second;
}

DeploySettings ParseDeploySettings(const std::string& iniText) {
  DeploySettings s;
  std::istringstream in(iniText);
  std::string line, section;
  bool first = true;
  while (std::getline(in, line)) {
    // Only the first line is checked for this three-byte prefix and loses it.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // A '[' line with no ']' is skipped and the previous section stays in force; text after ']'
      // is ignored. Keys before any section are stored as ".key".
      if (close != std::string::npos) section = Trim(line.substr(1, close - 1));
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(StripTrailingComment(line.substr(eq + 1)));
    if (key.empty()) continue;
    // A repeated key in the same section overwrites the earlier one, so the last value wins.
    s.values[text::AsciiLower(section) + "." + text::AsciiLower(key)] = value;
  }
  // An empty value leaves the default in place, so "Content=" cannot clear a server address.
  auto take = [&](const char* sec, const char* key, std::string& field) {
    const std::string v = s.Value(sec, key);
    if (!v.empty()) field = v;
  };
  take("Servers", "Content", s.contentServer);
  take("Servers", "Account", s.accountServer);
  take("Servers", "Website", s.website);
  take("Text", "AnsiCodePage", s.ansiCodePage);
  take("Keys", "AccountKeySuffix", s.accountKeySuffix);
  take("Keys", "GameHostKey", s.gameHostKey);
  take("Keys", "UpdatePublicKey", s.updatePublicKey);
  return s;
}

DeploySettings LoadDeploySettings(const std::string& programDir) {
  std::string path;
  // An empty variable counts as unset.
  if (const char* env = std::getenv("MVGB_DEPLOY_INI"); env && *env)
    path = env;
  else
    path = os::IncludeTrailingSeparator(programDir) + "Deploy.ini";
  std::ifstream file(path, std::ios::binary);
  if (!file) return DeploySettings{};
  std::ostringstream text;
  text << file.rdbuf();
  return ParseDeploySettings(text.str());
}

}  // namespace mvgb::deploy
