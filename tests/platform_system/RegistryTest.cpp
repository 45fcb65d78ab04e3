// The registry store: values live on across processes, concurrent writers lose nothing, a damaged
// file is kept aside, names compare without regard to case, roots can be named in the path.
#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "SystemTestUtil.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "text/Json.h"

namespace mvgb::test {
namespace {
using os::Registry;
using os::RegistryRoot;

// Folder where the registry store keeps its files, under the config home. The tests read its files
// and permission bits directly, and the damaged-file test deletes it to start each case empty.
std::string RegistryDir() { return os::ConfigHomeDir() + "/Ordavo/registry"; }

// Returns the entry names in a folder, skipping every name that starts with a dot (this covers "."
// and ".."). Gives an empty list when the folder cannot be opened.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Permission bits of a path, or 0 when stat fails, so a missing file fails the 0700/0600 checks
// instead of passing them.
unsigned ModeOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The child in "regset" mode writes through a LocalMachine-rooted object but names the
// current-user root in each path. A default object here finds the values only if the path's root
// was honoured and the data reached the file before the child exited.
TEST(RegistryTest, ValuesWrittenByAnotherProcessAreReadAfterItEnds) {
  ASSERT_EQ(RunChild({"regset"}), 0);
  Registry reg;
  EXPECT_EQ(reg.ReadInteger("Software\\Ordavo\\MvGameBox", "VersionNumber"), 201306251);
  EXPECT_EQ(reg.ReadString("Software\\Ordavo\\MvGameBox", "Version"), "5.2.0 米沃");
  // Types are kept: a number is not text and text is not a number.
  EXPECT_FALSE(reg.ReadString("Software\\Ordavo\\MvGameBox", "VersionNumber"));
  EXPECT_FALSE(reg.ReadInteger("Software\\Ordavo\\MvGameBox", "Version"));
  // Only the owner may reach the store: the folder is 0700 and the current-user file is 0600.
  EXPECT_EQ(ModeOf(RegistryDir()), 0700u);
  EXPECT_EQ(ModeOf(RegistryDir() + "/HKEY_CURRENT_USER.json"), 0600u);
}

// Both children write into the same key at once. With kEach = 150 the key must end with 300 names,
// so a write that replaced the other writer's newer file shows up as a short count or a missing
// value.
TEST(RegistryTest, TwoProcessesWritingAtOnceLoseNoValue) {
  constexpr int kEach = 150;
  auto a = os::Process::Spawn({ChildProgram(), "regwrite", "A", std::to_string(kEach)});
  auto b = os::Process::Spawn({ChildProgram(), "regwrite", "B", std::to_string(kEach)});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Wait(), 0);
  EXPECT_EQ(b->Wait(), 0);
  Registry reg;
  EXPECT_EQ(reg.ValueNames("Software\\Race").size(), 2u * kEach);
  for (const char* prefix : {"A", "B"})
    for (int i = 0; i < kEach; ++i)
      ASSERT_EQ(reg.ReadInteger("Software\\Race", prefix + std::to_string(i)), i) << prefix << i;
}

// Each damaged content goes through the same steps. A valid value is written, the file is
// overwritten, and the next read must see an empty store. A write must then still succeed, and
// exactly one ".corrupt-" copy must hold the damaged bytes unchanged.
TEST(RegistryTest, FileThatIsNotJsonIsMovedAsideNotOverwritten) {
  const std::string file = RegistryDir() + "/HKEY_CURRENT_USER.json";
  const std::string kept = "{\"Software\\\\Ordavo\": {\"Before\": \"x\"}";
  // Builds balanced brackets, so nested(3) is "[[[]]]", giving a nesting depth of exactly depth.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string damaged[] = {
      kept,                                                         // cut short
      kept + ", \"deep\": " + nested(100000) + ", \"next\": {}}",  // nested far too deep
      kept + ", \"deep\": " + nested(256) + ", \"next\": {}}",     // one level over the limit
  };
  for (const std::string& content : damaged) {
    SCOPED_TRACE(content.substr(0, 60));
    // Removes the folder so the aside copy from the previous case does not make the count 2.
    std::filesystem::remove_all(RegistryDir());
    Registry reg;
    ASSERT_TRUE(reg.WriteString("Software\\Ordavo", "Before", "x"));
    WriteFile(file, content);

    // "Before" was written to the old file, so reading it now shows the damaged file was read
    // again rather than a held copy.
    EXPECT_FALSE(reg.ReadString("Software\\Ordavo", "Before"));
    ASSERT_TRUE(reg.WriteInteger("Software\\Ordavo", "After", 7));
    EXPECT_EQ(reg.ReadInteger("Software\\Ordavo", "After"), 7);

    std::vector<std::string> aside;
    for (const auto& name : FilesIn(RegistryDir()))
      if (name.starts_with("HKEY_CURRENT_USER.json.corrupt-")) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(RegistryDir() + "/" + aside[0]), content);
  }
  // At the limit the file is still the registry's.
  WriteFile(file, kept + ", \"deep\": " + nested(255) + "}");
  EXPECT_EQ(Registry().ReadString("Software\\Ordavo", "Before"), "x");
}

// The second write differs only in case and a trailing backslash, so it replaces the first value.
// The listing still shows "Version" as first spelled.
TEST(RegistryTest, KeysAndNamesIgnoreLetterCaseAndKeepFirstSpelling) {
  Registry reg;
  ASSERT_TRUE(reg.WriteString("Software\\Ordavo\\MvGameBox", "Version", "1"));
  ASSERT_TRUE(reg.WriteString("SOFTWARE\\ordavo\\MVGAMEBOX\\", "VERSION", "2"));
  EXPECT_EQ(reg.ReadString("software\\Ordavo\\mvgamebox", "version"), "2");
  EXPECT_EQ(reg.ValueNames("Software\\Ordavo\\MvGameBox"), std::vector<std::string>{"Version"});
  EXPECT_TRUE(reg.KeyExists("SOFTWARE\\ORDAVO"));
  // A prefix of a key name is not a key: matching is by whole path components.
  EXPECT_FALSE(reg.KeyExists("Software\\Ordav"));

  EXPECT_TRUE(reg.DeleteValue("SOFTWARE\\Ordavo\\MvGameBox", "VERSION"));
  EXPECT_FALSE(reg.ValueExists("Software\\Ordavo\\MvGameBox", "Version"));
  EXPECT_FALSE(reg.DeleteValue("Software\\Ordavo\\MvGameBox", "Version"));

  ASSERT_TRUE(reg.WriteInteger("SOFTWARE\\ORDAVO\\MVGAMEBOX\\Sub", "N", 1));
  // Keys are stored as full paths naming top-level JSON members. The new level keeps the existing
  // levels' first spelling, and only "Sub" is spelled as given in this call.
  const auto stored = text::ParseJson(ReadFile(RegistryDir() + "/HKEY_CURRENT_USER.json"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->contains("Software\\Ordavo\\MvGameBox\\Sub")) << stored->dump();
  // Deleting a key also deletes its subkeys, and a second delete reports false.
  EXPECT_TRUE(reg.DeleteKey("software\\ordavo"));  // with everything below it
  EXPECT_FALSE(reg.KeyExists("Software\\Ordavo\\MvGameBox\\Sub"));
  EXPECT_FALSE(reg.DeleteKey("Software\\Ordavo"));
}

// The root is recognised only as the whole first component, in long or short form and in any case.
// "HKCUX" and a root name deeper in the path fall back to the given root with the path unchanged.
TEST(RegistryTest, RootNamedInThePathOrGivenApart) {
  struct Case {
    std::string path;
    RegistryRoot root;
    std::string rest;
  };
  const Case cases[] = {
      {"HKEY_CURRENT_USER\\Software\\Ordavo", RegistryRoot::CurrentUser, "Software\\Ordavo"},
      {"HKCU\\Software", RegistryRoot::CurrentUser, "Software"},
      {"hkey_local_machine\\SOFTWARE\\X", RegistryRoot::LocalMachine, "SOFTWARE\\X"},
      {"HKLM", RegistryRoot::LocalMachine, ""},
      {"HKEY_CLASSES_ROOT\\mvgb\\Shell", RegistryRoot::ClassesRoot, "mvgb\\Shell"},
      {"HKCR\\MvGameBox.Manager", RegistryRoot::ClassesRoot, "MvGameBox.Manager"},
      {"Software\\HKCU", RegistryRoot::ClassesRoot, "Software\\HKCU"},  // no root: the fallback
      {"HKCUX\\A", RegistryRoot::ClassesRoot, "HKCUX\\A"},
  };
  for (const auto& c : cases) {
    const auto [root, rest] = os::SplitRegistryPath(c.path, RegistryRoot::ClassesRoot);
    EXPECT_EQ(root, c.root) << c.path;
    EXPECT_EQ(rest, c.rest) << c.path;
  }

  // A root in the path wins over the one the object was made for; roots are separate stores.
  ASSERT_TRUE(Registry(RegistryRoot::LocalMachine).WriteInteger("HKCU\\Software\\R", "V", 5));
  // The value written through a LocalMachine object under an HKCU path is found in the
  // current-user store. The LocalMachine store itself has nothing, which shows the roots are kept
  // apart.
  EXPECT_EQ(Registry().ReadInteger("Software\\R", "V"), 5);
  EXPECT_EQ(Registry(RegistryRoot::ClassesRoot).ReadInteger("HKEY_CURRENT_USER\\Software\\R", "V"), 5);
  EXPECT_FALSE(Registry(RegistryRoot::LocalMachine).ReadInteger("Software\\R", "V"));
}

// A value or a value name that is not valid UTF-8 is refused, and the refused write leaves no key
// behind.
TEST(RegistryTest, TextThatIsNotUtf8IsRefused) {
  Registry reg;
  EXPECT_FALSE(reg.WriteString("Software\\T", "Bad", std::string("\xff\xfe", 2)));
  EXPECT_FALSE(reg.WriteInteger("Software\\T", std::string("\xc3", 1), 1));
  EXPECT_FALSE(reg.KeyExists("Software\\T"));
}

}  // namespace
}  // namespace mvgb::test
