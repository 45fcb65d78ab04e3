/*
 * Maps registry calls onto one of two backings: desktop entries for the Run key and for
 * HKEY_CLASSES_ROOT scheme command keys, and otherwise the JSON file of a RegistryStore root. Each
 * public method first resolves the path into a root and a normalised relative key, then picks the
 * backing. Reads take a Snapshot. Writes and deletes run inside RegistryStore::Transact, so they
 * happen under the root's lock, including desktop-entry changes that leave the store untouched.
 * Keys and value names are matched by case-insensitive linear scans.
 */
#include "platform/Registry.h"

#include "platform/DesktopEntries.h"
#include "platform/RegistryStore.h"
#include "text/Utf.h"

namespace mvgb::os {

namespace {
using text::Json;
// Compared case-insensitively with the normalised relative key under both HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE, so both roots reach the same autostart entries.
constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

/// Drops separators at both ends and empty path segments ("A\\B\" -> "A\B").
std::string NormaliseKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    // A backslash is skipped when it would start the result or follow another one; this drops
    // leading and doubled separators, and the trailing one is removed below.
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// True only when converting to UTF-16 and back gives the same bytes.
bool ValidUtf8(std::string_view s) { return text::Utf16ToUtf8(text::Utf8ToUtf16(s)) == s; }

/// True when `key` is `parent` or lies below it ("" is the root, above every key).
bool IsAtOrBelow(std::string_view key, std::string_view parent) {
  if (parent.empty()) return true;
  if (key.size() < parent.size() || !text::SameTextIgnoringCase(key.substr(0, parent.size()), parent)) return false;
  // The match must end at a segment boundary: "Software\Foo" is below "software", but "SoftwareX"
  // is not below "Software".
  return key.size() == parent.size() || key[parent.size()] == '\\';
}

// Splits at every backslash and keeps empty pieces, so "" gives one empty segment and "A\B" gives
// {"A", "B"}.
std::vector<std::string> Segments(std::string_view key) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= key.size()) {
    size_t end = key.find('\\', pos);
    if (end == std::string_view::npos) end = key.size();
    parts.emplace_back(key.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

/// The path under which a new key is stored: the parents that exist already keep the spelling
/// they were first written with.
std::string SpellingForNewKey(const Json& keys, const std::string& key) {
  std::vector<std::string> wanted = Segments(key);
  size_t bestMatch = 0;
  std::vector<std::string> bestSpelling;
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    const auto existing = Segments(it.key());
    size_t n = 0;
    while (n < existing.size() && n < wanted.size() && text::SameTextIgnoringCase(existing[n], wanted[n])) ++n;
    // Only a strictly longer match replaces the best, so among equal matches the first in
    // iteration order wins.
    if (n > bestMatch) {
      bestMatch = n;
      bestSpelling = existing;
    }
  }
  std::string path;
  // Example: with "Software\Acme\X" stored, "SOFTWARE\acme\New" matches two segments and becomes
  // "Software\Acme\New".
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (i) path += '\\';
    path += i < bestMatch ? bestSpelling[i] : wanted[i];
  }
  return path;
}

// When several names differ only in case, the first in the object's iteration order is returned.
Json::iterator FindIgnoringCase(Json& object, std::string_view name) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (text::SameTextIgnoringCase(it.key(), name)) return it;
  return object.end();
}

bool IsRunKey(RegistryRoot root, std::string_view key) {
  return root != RegistryRoot::ClassesRoot && text::SameTextIgnoringCase(key, kRunKey);
}

// Only HKEY_CLASSES_ROOT keys can be scheme keys; SchemeOfCommandKey decides which ones are.
std::optional<std::string> SchemeKey(RegistryRoot root, std::string_view key) {
  if (root != RegistryRoot::ClassesRoot) return std::nullopt;
  return SchemeOfCommandKey(key);
}

/// The keys realised as desktop entries that exist now, with their value names.
std::vector<std::pair<std::string, std::vector<std::string>>> RealisedKeys(RegistryRoot root) {
  std::vector<std::pair<std::string, std::vector<std::string>>> keys;
  if (root == RegistryRoot::ClassesRoot) {
    for (const auto& scheme : SchemeHandlerSchemes()) keys.push_back({scheme + "\\Shell\\Open\\Command", {""}});
  } else if (auto names = AutostartEntryNames(); !names.empty()) {
    keys.push_back({std::string(kRunKey), std::move(names)});
  }
  return keys;
}

struct Target {
  RegistryRoot root;
  std::string key;
};

// A root named in the path overrides `fallback`.
Target Resolve(const std::string& key, RegistryRoot fallback) {
  auto [root, rel] = SplitRegistryPath(key, fallback);
  return {root, NormaliseKey(rel)};
}

std::optional<Json> ReadValue(const Target& t, const std::string& name) {
  // Every value name of the Run key is an autostart entry, while only the default value "" of a
  // scheme key is the handler; other names of a scheme key fall through to the store.
  if (IsRunKey(t.root, t.key)) {
    if (auto v = ReadAutostartEntry(name)) return Json(*v);
    return std::nullopt;
  }
  if (auto scheme = SchemeKey(t.root, t.key); scheme && name.empty()) {
    if (auto v = ReadSchemeHandler(*scheme)) return Json(*v);
    return std::nullopt;
  }
  Json keys = RegistryStore(t.root).Snapshot();
  auto key = FindIgnoringCase(keys, t.key);
  if (key == keys.end() || !key->is_object()) return std::nullopt;
  auto value = FindIgnoringCase(*key, name);
  if (value == key->end()) return std::nullopt;
  return std::move(*value);
}

bool WriteValue(const Target& t, const std::string& name, const Json& value) {
  // Checked before any lock or file work, so an invalid name changes nothing.
  if (!ValidUtf8(t.key) || !ValidUtf8(name) || (value.is_string() && !ValidUtf8(value.get<std::string>())))
    return false;
  const RegistryStore store(t.root);
  if (IsRunKey(t.root, t.key)) {
    // A Run value is a command line: only text can be started.
    return value.is_string() &&
           store.Transact([&](Json&, bool&) { return WriteAutostartEntry(name, value.get<std::string>()); });
  }
  if (auto scheme = SchemeKey(t.root, t.key); scheme && name.empty()) {
    return value.is_string() &&
           store.Transact([&](Json&, bool&) { return WriteSchemeHandler(*scheme, value.get<std::string>()); });
  }
  // This store path is taken only for keys that are not realised as desktop entries.
  return store.Transact([&](Json& keys, bool& changed) {
    auto key = FindIgnoringCase(keys, t.key);
    // A key stored as something other than an object is replaced by an empty object; its spelling
    // is then chosen from the remaining keys.
    if (key == keys.end() || !key->is_object()) {
      if (key != keys.end()) keys.erase(key);
      const std::string spelling = SpellingForNewKey(keys, t.key);
      keys[spelling] = Json::object();
      // Looked up again by the exact spelling just inserted.
      key = keys.find(spelling);
    }
    auto existing = FindIgnoringCase(*key, name);
    if (existing != key->end())
      *existing = value;  // keeps the first-written spelling of the name
    else
      (*key)[name] = value;
    // Set even when the value is unchanged, so every successful write rewrites the file.
    changed = true;
    return true;
  });
}
}  // namespace

// Example: "\hkcu\Software\X" gives CurrentUser and "Software\X". The first segment must equal a
// root name in full, so "HKCUX\A" keeps `fallback` and its whole path.
std::pair<RegistryRoot, std::string> SplitRegistryPath(const std::string& keyPath, RegistryRoot fallback) {
  static const std::pair<const char*, RegistryRoot> kRoots[] = {
      {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser}, {"HKCU", RegistryRoot::CurrentUser},
      {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine}, {"HKLM", RegistryRoot::LocalMachine},
      {"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot}, {"HKCR", RegistryRoot::ClassesRoot}};
  std::string_view path = keyPath;
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  const std::string_view first = path.substr(0, path.find('\\'));
  for (const auto& [name, root] : kRoots) {
    if (text::SameTextIgnoringCase(first, name)) {
      path.remove_prefix(first.size());
      while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
      return {root, std::string(path)};
    }
  }
  return {fallback, std::string(path)};
}

bool Registry::WriteInteger(const std::string& key, const std::string& name, int32_t value) {
  return WriteValue(Resolve(key, FRoot), name, Json(value));
}

bool Registry::WriteString(const std::string& key, const std::string& name, const std::string& value) {
  return WriteValue(Resolve(key, FRoot), name, Json(value));
}

std::optional<int32_t> Registry::ReadInteger(const std::string& key, const std::string& name) const {
  auto v = ReadValue(Resolve(key, FRoot), name);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Read as 64 bits so that out-of-range numbers are rejected rather than truncated; strings are
  // never converted.
  const auto n = v->get<int64_t>();
  if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(n);
}

std::optional<std::string> Registry::ReadString(const std::string& key, const std::string& name) const {
  auto v = ReadValue(Resolve(key, FRoot), name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A value of any type counts, so this can be true while both typed reads give nullopt.
bool Registry::ValueExists(const std::string& key, const std::string& name) const {
  return ReadValue(Resolve(key, FRoot), name).has_value();
}

bool Registry::DeleteValue(const std::string& key, const std::string& name) {
  const Target t = Resolve(key, FRoot);
  const RegistryStore store(t.root);
  if (IsRunKey(t.root, t.key))
    return store.Transact([&](Json&, bool&) { return DeleteAutostartEntry(name); });
  if (auto scheme = SchemeKey(t.root, t.key); scheme && name.empty())
    return store.Transact([&](Json&, bool&) { return DeleteSchemeHandler(*scheme); });
  return store.Transact([&](Json& keys, bool& changed) {
    auto k = FindIgnoringCase(keys, t.key);
    if (k == keys.end() || !k->is_object()) return false;
    auto v = FindIgnoringCase(*k, name);
    // Deleting a value that is absent fails and leaves the file unwritten.
    if (v == k->end()) return false;
    k->erase(v);
    changed = true;
    return true;
  });
}

bool Registry::KeyExists(const std::string& key) const {
  const Target t = Resolve(key, FRoot);
  // An empty relative key names the root itself, which always exists.
  if (t.key.empty()) return true;
  for (const auto& [realised, names] : RealisedKeys(t.root))
    if (IsAtOrBelow(realised, t.key)) return true;
  Json keys = RegistryStore(t.root).Snapshot();
  // A parent exists implicitly: a stored "Software\Acme\X" makes "Software" exist without an entry
  // of its own.
  for (auto it = keys.begin(); it != keys.end(); ++it)
    if (IsAtOrBelow(it.key(), t.key)) return true;
  return false;
}

bool Registry::DeleteKey(const std::string& key) {
  const Target t = Resolve(key, FRoot);
  // Desktop entries are deleted before the store keys; when one deletion fails, the store is left
  // unchanged but entries already deleted stay deleted.
  if (t.key.empty()) return false;  // a root cannot be deleted
  return RegistryStore(t.root).Transact([&](Json& keys, bool& changed) {
    bool found = false;
    for (const auto& [realised, names] : RealisedKeys(t.root)) {
      if (!IsAtOrBelow(realised, t.key)) continue;
      found = true;
      for (const auto& name : names) {
        const bool ok = t.root == RegistryRoot::ClassesRoot ? DeleteSchemeHandler(*SchemeOfCommandKey(realised))
                                                            : DeleteAutostartEntry(name);
        if (!ok) return false;
      }
    }
    for (auto it = keys.begin(); it != keys.end();) {
      if (IsAtOrBelow(it.key(), t.key)) {
        // erase returns the next element, so the loop neither skips nor revisits keys.
        it = keys.erase(it);
        found = changed = true;
      } else {
        ++it;
      }
    }
    // Removing only desktop entries leaves `changed` false: the call returns true without
    // rewriting the file.
    return found;
  });
}

std::vector<std::string> Registry::ValueNames(const std::string& key) const {
  const Target t = Resolve(key, FRoot);
  std::vector<std::string> names;
  // Only the key itself is matched here, not keys below it. Realised names come first, then the
  // stored names.
  for (const auto& [realised, realisedNames] : RealisedKeys(t.root))
    if (text::SameTextIgnoringCase(realised, t.key)) names.insert(names.end(), realisedNames.begin(), realisedNames.end());
  Json keys = RegistryStore(t.root).Snapshot();
  auto k = FindIgnoringCase(keys, t.key);
  if (k != keys.end() && k->is_object())
    for (auto it = k->begin(); it != k->end(); ++it) names.push_back(it.key());
  return names;
}

}  // namespace mvgb::os
