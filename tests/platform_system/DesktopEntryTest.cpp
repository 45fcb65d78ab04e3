// The two registry keys realised as desktop integration: Run values as autostart entries and the
// link-scheme open command as the default x-scheme-handler.
#include <cstdio>

#include <gtest/gtest.h>

#include "SystemTestUtil.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

namespace mvgb::test {
namespace {
using os::Registry;
using os::RegistryRoot;

// Runs desktop-file-validate on the file and returns its exit status, or -1 when the process
// cannot be started, so a missing validator fails the checks that expect 0 instead of passing
// them.
int Validate(const std::string& file) {
  auto p = os::Process::Spawn({"desktop-file-validate", file});
  return p ? p->Wait() : -1;
}

// Splits on '\n' and returns the first line that begins with `prefix`, without its line end, or an
// empty string when none does; for "a\nExec=x\n" and "Exec=" it returns "Exec=x".
std::string LineStarting(const std::string& text, const std::string& prefix) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    if (line.starts_with(prefix)) return line;
    // Steps past the newline; on a last line without one, `end` equals the size, so `pos` passes
    // it and the loop ends.
    pos = end + 1;
  }
  return {};
}

TEST(DesktopEntryTest, RunValueBecomesAValidAutostartEntry) {
  struct Case {
    std::string command;  // the Run value, a Windows command line
    std::string exec;     // the Exec line it must give
  };
  // Each case overwrites the same value name, so the one autostart file is rewritten each round
  // and never joined by a second.
  const Case cases[] = {
      {"\"/opt/My Games/MvGameBox\" -min", R"(Exec="/opt/My Games/MvGameBox" -min)"},
      {"/opt/box/MvGameBox -min", "Exec=/opt/box/MvGameBox -min"},
      // Reserved characters are quoted, '"', '$', '`' and '\' escaped inside the quotes (and the
      // backslashes escaped once more by the file's string syntax), '%' doubled.
      {R"(/opt/box/MvGameBox "a \"b\" $c" 100% `x` C:\dir ";" 游戏)",
       R"(Exec=/opt/box/MvGameBox "a \\"b\\" \\$c" 100%% "\\`x\\`" "C:\\\\dir" ";" 游戏)"},
  };
  const std::string runKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string entry = os::ConfigHomeDir() + "/autostart/MvGameBox.desktop";
  Registry machine(RegistryRoot::LocalMachine);
  for (const auto& c : cases) {
    ASSERT_TRUE(machine.WriteString(runKey, "MvGameBox", c.command)) << c.command;
    const std::string text = ReadFile(entry);
    EXPECT_EQ(LineStarting(text, "Exec="), c.exec) << text;
    EXPECT_EQ(Validate(entry), 0) << text;
    // Read back exactly, by any spelling of the name and under the user's Run key as well.
    EXPECT_EQ(machine.ReadString(runKey, "mvgamebox"), c.command);
    EXPECT_EQ(Registry().ReadString("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "MvGameBox"), c.command);
  }
  // After three writes there is still just one value name, in the spelling first given.
  EXPECT_EQ(machine.ValueNames(runKey), std::vector<std::string>{"MvGameBox"});
  EXPECT_FALSE(machine.WriteInteger(runKey, "Number", 1));  // a Run value is a command line

  // The name matches in any case; deleting the value also removes the autostart file, and a second
  // delete fails because nothing is left.
  EXPECT_TRUE(machine.DeleteValue(runKey, "MVGAMEBOX"));
  EXPECT_FALSE(os::FileExists(entry));
  EXPECT_FALSE(machine.ValueExists(runKey, "MvGameBox"));
  EXPECT_FALSE(machine.DeleteValue(runKey, "MvGameBox"));
}

// An autostart file of the same name that this code did not write is neither listed as a Run
// value, overwritten by a write nor removed by a delete.
TEST(DesktopEntryTest, AnotherProgramsAutostartEntryIsLeftAlone) {
  const std::string dir = os::ConfigHomeDir() + "/autostart";
  ASSERT_TRUE(os::ForceDirectories(dir));
  const std::string foreign = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n";
  WriteFile(dir + "/Other.desktop", foreign);
  const std::string runKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  Registry reg;
  EXPECT_FALSE(reg.ValueExists(runKey, "Other"));
  EXPECT_FALSE(reg.DeleteValue(runKey, "Other"));
  ASSERT_TRUE(reg.WriteString(runKey, "Other", "/opt/box/MvGameBox"));
  EXPECT_EQ(ReadFile(dir + "/Other.desktop"), foreign);
  EXPECT_EQ(reg.ReadString(runKey, "Other"), "/opt/box/MvGameBox");
  EXPECT_TRUE(reg.DeleteValue(runKey, "Other"));
  EXPECT_EQ(ReadFile(dir + "/Other.desktop"), foreign);
}

TEST(DesktopEntryTest, LinkSchemeCommandBecomesTheDefaultHandler) {
  const std::string mimeapps = os::ConfigHomeDir() + "/mimeapps.list";
  const std::string before =
      "# kept\n[Added Associations]\ntext/plain=gedit.desktop;\n\n"
      "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/mvgb=old.desktop\n\n"
      "[Removed Associations]\nimage/png=gimp.desktop;\n";
  WriteFile(mimeapps, before);
  // The handler file name carries the scheme, here "mvgb", between the fixed parts.
  const std::string handler = os::RoamingAppDataDir() + "/applications/mvgb-mvgb-handler.desktop";
  const std::string command = "\"/opt/My Games/MvGameBox\" \"%1\"";
  Registry classes(RegistryRoot::ClassesRoot);

  // The second round checks that the mimeapps line is replaced in place rather than added again,
  // and that the handler file comes out the same.
  for (int round = 0; round < 2; ++round) {  // writing again changes nothing more
    ASSERT_TRUE(classes.WriteString("mvgb\\Shell\\Open\\Command", "", command));
    const std::string text = ReadFile(handler);
    // The "%1" argument placeholder of the command becomes the desktop-entry "%u" field code.
    EXPECT_EQ(LineStarting(text, "Exec="), R"(Exec="/opt/My Games/MvGameBox" %u)");
    EXPECT_EQ(LineStarting(text, "MimeType="), "MimeType=x-scheme-handler/mvgb;");
    EXPECT_EQ(Validate(handler), 0) << text;
    // The comment line, the other sections and their blank lines stay byte for byte; only the mvgb
    // line in Default Applications changes.
    EXPECT_EQ(ReadFile(mimeapps),
              "# kept\n[Added Associations]\ntext/plain=gedit.desktop;\n\n"
              "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/mvgb=mvgb-mvgb-handler.desktop\n\n"
              "[Removed Associations]\nimage/png=gimp.desktop;\n");
  }
  // Read back through a full root prefix and a different case of every key part.
  EXPECT_EQ(classes.ReadString("HKEY_CLASSES_ROOT\\MVGB\\shell\\open\\command", ""), command);
  EXPECT_TRUE(classes.KeyExists("mvgb\\Shell"));

  // Deleting the scheme key removes the handler file and drops its line from Default Applications,
  // leaving every other line.
  EXPECT_TRUE(classes.DeleteKey("mvgb"));
  EXPECT_FALSE(os::FileExists(handler));
  EXPECT_FALSE(classes.ValueExists("mvgb\\Shell\\Open\\Command", ""));
  EXPECT_EQ(ReadFile(mimeapps),
            "# kept\n[Added Associations]\ntext/plain=gedit.desktop;\n\n"
            "[Default Applications]\ntext/html=firefox.desktop\n\n"
            "[Removed Associations]\nimage/png=gimp.desktop;\n");
}

TEST(DesktopEntryTest, MimeAppsListIsCreatedWhenMissing) {
  // The result is ignored: the file may already be missing.
  std::remove((os::ConfigHomeDir() + "/mimeapps.list").c_str());
  Registry classes(RegistryRoot::ClassesRoot);
  ASSERT_TRUE(classes.WriteString("mvgb\\Shell\\Open\\Command", "", "/opt/box/MvGameBox \"%1\""));
  // A new list holds only the Default Applications section with the one handler line.
  EXPECT_EQ(ReadFile(os::ConfigHomeDir() + "/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/mvgb=mvgb-mvgb-handler.desktop\n");
  // Other values under the command key, and keys that are no scheme, stay in the store.
  ASSERT_TRUE(classes.WriteString("mvgb\\Shell\\Open\\Command", "Extra", "x"));
  EXPECT_EQ(classes.ReadString("mvgb\\Shell\\Open\\Command", "Extra"), "x");
  // "1bad" begins with a digit, which a URI scheme may not, so no handler file is made, though the
  // value is still stored.
  ASSERT_TRUE(classes.WriteString("1bad\\Shell\\Open\\Command", "", "/bin/x"));
  EXPECT_FALSE(os::FileExists(os::RoamingAppDataDir() + "/applications/mvgb-1bad-handler.desktop"));
  EXPECT_EQ(classes.ReadString("1bad\\Shell\\Open\\Command", ""), "/bin/x");
}

}  // namespace
}  // namespace mvgb::test
