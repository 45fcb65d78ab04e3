/*
 * Maps registry-style values onto freedesktop desktop-entry files: autostart entries keyed by a
 * value name, and one handler entry per link scheme, each storing the original command under
 * kValueKey so that reads return it unchanged. Writers turn a Windows command into an escaped Exec
 * line through SplitCommandLine, QuoteExecArgument and EscapeString, then create the folder and
 * write the file atomically. Lookups list a folder and parse only the [Desktop Entry] group, and
 * files without the marker keys are skipped. Scheme handlers also edit mimeapps.list, so that the
 * handler becomes, or stops being, the default for x-scheme-handler/<scheme>.
 */
#include "platform/DesktopEntries.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>

#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "text/Utf.h"

namespace mvgb::os {

namespace {
// kNameKey keeps the value name as first written, which FindAutostart compares against; kValueKey
// keeps the command text that reads return. Scheme-handler files carry only kValueKey.
constexpr const char* kNameKey = "X-Ordavo-Registry-Name";
constexpr const char* kValueKey = "X-Ordavo-Registry-Value";
constexpr const char* kDefaultGroup = "[Default Applications]";

/// Control characters other than tab, newline and return have no escape in a desktop entry.
bool Storable(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return false;
  return true;
}

/// The escapes of the desktop-entry string type.
std::string EscapeString(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Only a space at the start becomes \s; for example, "  a" is written as "\s a".
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += s[i];
    }
  }
  return out;
}

std::string UnescapeString(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is copied as is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char next = s[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps both characters, so "\q" reads back as "\q".
      default: out += '\\'; out += next;
    }
  }
  return out;
}

/// One argument in the Exec syntax: quoted when it holds a reserved character, with `"`, '`',
/// '$' and '\' escaped inside the quotes; '%' is always doubled.
std::string QuoteExecArgument(std::string_view arg) {
  static constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`";
  std::string body;
  // The '%' doubling happens before the quoting test; for example, 50% becomes 50%% and stays
  // unquoted, because '%' is not reserved.
  for (char c : arg) body += c == '%' ? std::string("%%") : std::string(1, c);
  // An empty argument falls through to quoting and becomes "", so it still counts as an argument.
  if (!arg.empty() && arg.find_first_of(kReserved) == std::string_view::npos) return body;
  std::string quoted = "\"";
  for (char c : body) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

/// The keys of the [Desktop Entry] group, unescaped; empty when the file cannot be read.
std::map<std::string, std::string> ReadEntryKeys(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::string bytes;
  // A file that cannot be read gives an empty map, which callers treat as an entry that is not
  // ours.
  if (ReadWholeFile(path, bytes) != ReadResult::Ok) return keys;
  bool inGroup = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = text::TrimControl(std::string_view(bytes).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Keys under any other group header are ignored until a later [Desktop Entry] header reopens
      // the group.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    // emplace keeps the first occurrence of a key that appears twice.
    keys.emplace(text::TrimControl(line.substr(0, eq)), UnescapeString(text::TrimControl(line.substr(eq + 1))));
  }
  return keys;
}

std::vector<std::string> DesktopFilesIn(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // The length test leaves out a file named just ".desktop".
    if (name.size() > 8 && name.ends_with(".desktop")) files.push_back(dir + "/" + name);
  }
  closedir(d);
  return files;
}

std::string AutostartDir() { return ConfigHomeDir() + "/autostart"; }
std::string ApplicationsDir() { return RoamingAppDataDir() + "/applications"; }
std::string HandlerId(const std::string& scheme) { return "mvgb-" + scheme + "-handler.desktop"; }

struct FoundEntry {
  std::string path;
  std::string name;
  std::string value;
};

// Only files that have both marker keys count. The order follows readdir, so FindAutostart returns
// whichever matching file the folder lists first.
std::vector<FoundEntry> OurAutostartEntries() {
  std::vector<FoundEntry> found;
  for (const auto& path : DesktopFilesIn(AutostartDir())) {
    auto keys = ReadEntryKeys(path);
    if (keys.count(kNameKey) && keys.count(kValueKey)) found.push_back({path, keys[kNameKey], keys[kValueKey]});
  }
  return found;
}

std::optional<FoundEntry> FindAutostart(const std::string& name) {
  for (auto& e : OurAutostartEntries())
    if (text::SameTextIgnoringCase(e.name, name)) return e;
  return std::nullopt;
}

/// A file name for a value name: characters that a file name or a desktop-file id cannot hold
/// become '_'.
std::string EntryFileBase(const std::string& name) {
  // For example, "My App!" gives "My_App_", ".x" gives "_.x", and an empty name gives "_", so no
  // base is hidden or empty.
  std::string base;
  for (unsigned char c : name)
    base += (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c >= 0x80) ? static_cast<char>(c) : '_';
  if (base.empty() || base[0] == '.') base.insert(0, "_");
  return base;
}

// A final newline adds no empty last line, so writing each line back with "\n" reproduces the
// file, and a last line without a newline gains one.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::string KeyOf(const std::string& line) {
  const auto eq = line.find('=');
  return eq == std::string::npos ? std::string() : text::TrimControl(line.substr(0, eq));
}

std::string ValueOf(const std::string& line) {
  const auto eq = line.find('=');
  std::string v = eq == std::string::npos ? std::string() : text::TrimControl(line.substr(eq + 1));
  while (!v.empty() && v.back() == ';') v.pop_back();
  return v;
}

/// Makes `id` the default application of `mime` in mimeapps.list (set), or removes the default
/// when it is `id` (!set). Every other line of the file stays as it was.
bool EditDefaultApplication(const std::string& mime, const std::string& id, bool set) {
  const std::string path = ConfigHomeDir() + "/mimeapps.list";
  std::string bytes;
  const ReadResult r = ReadWholeFile(path, bytes);
  // Only Failed stops the edit; any other result goes on with the bytes that were read.
  if (r == ReadResult::Failed) return false;
  std::vector<std::string> lines = SplitLines(bytes);
  const std::string wanted = mime + "=" + id;
  bool changed = false;
  size_t group = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (text::TrimControl(lines[i]) == kDefaultGroup) { group = i; break; }
  if (group == lines.size()) {
    // Removing a default from a file that has no such group leaves nothing to do and counts as
    // success.
    if (!set) return true;
    // A blank line separates the new group from the text before it.
    if (!lines.empty() && !text::TrimControl(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back(kDefaultGroup);
    lines.push_back(wanted);
    changed = true;
  } else {
    bool placed = false;
    size_t insertAt = group + 1;
    // Inside the group, setting turns the first line for mime into wanted and erases later lines
    // for mime. Clearing erases only lines whose value is exactly id, so another program's default
    // stays.
    for (size_t i = group + 1; i < lines.size();) {
      const std::string trimmed = text::TrimControl(lines[i]);
      if (!trimmed.empty() && trimmed[0] == '[') break;
      if (KeyOf(lines[i]) == mime) {
        if (set && !placed) {
          if (lines[i] != wanted) { lines[i] = wanted; changed = true; }
          placed = true;
        } else if (set || ValueOf(lines[i]) == id) {
          lines.erase(lines.begin() + static_cast<long>(i));
          changed = true;
          continue;
        }
      }
      // insertAt follows the last non-blank line, so a new line goes before any blank lines that
      // lead to the next group.
      if (!trimmed.empty()) insertAt = i + 1;
      ++i;
    }
    if (set && !placed) {
      lines.insert(lines.begin() + static_cast<long>(insertAt), wanted);
      changed = true;
    }
  }
  // A file that needs no change is not rewritten.
  if (!changed) return true;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  struct stat st{};
  // An existing file keeps its permission bits; a new one gets 0600.
  const unsigned mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  return ForceDirectories(ConfigHomeDir(), 0700) && WriteFileAtomic(path, out, mode);
}

std::string ProgramTitle(std::string_view command) {
  const auto args = SplitCommandLine(command);
  if (args.empty()) return "MvGameBox";
  // find_last_of gives npos when there is no separator, and npos + 1 wraps to 0, so the whole
  // first argument is kept. For example, C:\Games\Box.EXE gives "Box".
  std::string base = args[0].substr(args[0].find_last_of("/\\") + 1);
  if (base.size() > 4 && text::AsciiLower(base.substr(base.size() - 4)) == ".exe") base.resize(base.size() - 4);
  return base.empty() ? std::string("MvGameBox") : base;
}
}  // namespace

std::string DesktopExecValue(std::string_view windowsCommand, bool linkArgument) {
  std::string exec;
  for (const auto& arg : SplitCommandLine(windowsCommand)) {
    if (!exec.empty()) exec += ' ';
    // Only an argument that is exactly "%1" becomes %u; "x%1" goes through quoting and becomes
    // x%%1.
    exec += (linkArgument && arg == "%1") ? std::string("%u") : QuoteExecArgument(arg);
  }
  // The whole Exec line is escaped once more, which doubles the backslashes added by quoting: a"b
  // becomes "a\"b" and is stored as "a\\"b".
  return EscapeString(exec);
}

bool WriteAutostartEntry(const std::string& name, const std::string& command) {
  if (name.empty() || !Storable(name) || !Storable(command)) return false;
  const std::string exec = DesktopExecValue(command, false);
  if (exec.empty()) return false;
  std::string path;
  std::string storedName = name;
  if (auto existing = FindAutostart(name)) {
    path = existing->path;
    // The file path of the existing entry is reused, so rewriting replaces that file rather than
    // adding a second entry.
    storedName = existing->name;  // the first-written spelling stays
  } else {
    const std::string base = AutostartDir() + "/" + EntryFileBase(name);
    path = base + ".desktop";
    // Taken names get the suffixes -2 to -1000; for example, App.desktop, then App-2.desktop. Past
    // that, the write fails.
    for (int n = 2; access(path.c_str(), F_OK) == 0; ++n) {
      if (n > 1000) return false;
      path = base + "-" + std::to_string(n) + ".desktop";  // never replaces another program's entry
    }
  }
  // Name and kNameKey both store the stored spelling, and kValueKey stores the raw command, so
  // ReadAutostartEntry gives back exactly what was passed in.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeString(storedName) +
                            "\nExec=" + exec + "\nX-GNOME-Autostart-enabled=true\n" + kNameKey + "=" +
                            EscapeString(storedName) + "\n" + kValueKey + "=" + EscapeString(command) + "\n";
  return ForceDirectories(AutostartDir(), 0700) && WriteFileAtomic(path, entry, 0600);
}

std::optional<std::string> ReadAutostartEntry(const std::string& name) {
  auto e = FindAutostart(name);
  if (!e) return std::nullopt;
  return e->value;
}

bool DeleteAutostartEntry(const std::string& name) {
  auto e = FindAutostart(name);
  // False when no entry of ours matches or when unlink fails.
  return e && unlink(e->path.c_str()) == 0;
}

std::vector<std::string> AutostartEntryNames() {
  std::vector<std::string> names;
  for (auto& e : OurAutostartEntries()) names.push_back(e.name);
  return names;
}

std::optional<std::string> SchemeOfCommandKey(std::string_view relativeKey) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    const size_t end = relativeKey.find('\\', pos);
    // With end at npos, substr takes the rest of the text; "MvGB\shell\open\command" gives four
    // parts.
    parts.emplace_back(relativeKey.substr(pos, end == std::string_view::npos ? end : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  if (parts.size() != 4 || !text::SameTextIgnoringCase(parts[1], "Shell") ||
      !text::SameTextIgnoringCase(parts[2], "Open") || !text::SameTextIgnoringCase(parts[3], "Command"))
    return std::nullopt;
  const std::string& scheme = parts[0];
  // A scheme must start with a letter and then hold only letters, digits, '+', '-' and '.'; it is
  // returned in lower case.
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (unsigned char c : scheme)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  return text::AsciiLower(scheme);
}

bool WriteSchemeHandler(const std::string& scheme, const std::string& command) {
  if (!Storable(command)) return false;
  const std::string exec = DesktopExecValue(command, true);
  if (exec.empty()) return false;
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeString(ProgramTitle(command)) +
                            "\nExec=" + exec + "\nMimeType=x-scheme-handler/" + scheme +
                            ";\nNoDisplay=true\n" + kValueKey + "=" + EscapeString(command) + "\n";
  // The steps run in order and stop at the first failure, so mimeapps.list is only changed after
  // the handler file is written.
  return ForceDirectories(ApplicationsDir(), 0700) &&
         WriteFileAtomic(ApplicationsDir() + "/" + HandlerId(scheme), entry, 0600) &&
         EditDefaultApplication("x-scheme-handler/" + scheme, HandlerId(scheme), true);
}

std::optional<std::string> ReadSchemeHandler(const std::string& scheme) {
  auto keys = ReadEntryKeys(ApplicationsDir() + "/" + HandlerId(scheme));
  auto it = keys.find(kValueKey);
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

bool DeleteSchemeHandler(const std::string& scheme) {
  // Only a handler file that carries kValueKey is deleted. The mimeapps.list edit runs even if
  // unlink fails, and both must succeed.
  if (!ReadSchemeHandler(scheme)) return false;
  const bool removed = unlink((ApplicationsDir() + "/" + HandlerId(scheme)).c_str()) == 0;
  return EditDefaultApplication("x-scheme-handler/" + scheme, HandlerId(scheme), false) && removed;
}

std::vector<std::string> SchemeHandlerSchemes() {
  std::vector<std::string> schemes;
  for (const auto& path : DesktopFilesIn(ApplicationsDir())) {
    const std::string file = path.substr(path.rfind('/') + 1);
    constexpr std::string_view prefix = "mvgb-", suffix = "-handler.desktop";
    // The file name needs a non-empty scheme between prefix and suffix, and it is listed only when
    // its file carries kValueKey.
    if (file.size() <= prefix.size() + suffix.size() || !file.starts_with(prefix) || !file.ends_with(suffix)) continue;
    const std::string scheme = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    if (ReadSchemeHandler(scheme)) schemes.push_back(scheme);
  }
  return schemes;
}

}  // namespace mvgb::os
