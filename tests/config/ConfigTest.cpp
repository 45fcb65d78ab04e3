// The configuration module loaded as the box loads it, with the core module beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "SymbolTable.h"
#include "TestSupport.h"
#include "contracts/ModuleExports.h"
#include "contracts/MvConfigApi.h"
#include "platform/Drives.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "text/Json.h"
#include "text/Utf.h"

using namespace mvgb;
namespace fs = std::filesystem;

namespace {

using BoolGet = int32_t (IMvConfig::*)(bool*);
using BoolSet = int32_t (IMvConfig::*)(bool);
using IntGet = int32_t (IMvConfig::*)(int32_t*);
using IntSet = int32_t (IMvConfig::*)(int32_t);
using TextGet = int32_t (IMvConfig::*)(BStr*);
using TextSet = int32_t (IMvConfig::*)(BStr);

/// One loaded copy of the configuration module.
class ConfigModule {
 public:
  // The three entry points are looked up by name; any that is not found stays null, and Bound,
  // which SetUp asserts, reports whether all three were.
  explicit ConfigModule(const std::string& folder) : FLibrary(folder + "libMvConfig.so") {
    FGetConfigManager = FLibrary.Function<GetConfigManagerFn>("GetConfigManager");
    FCallApi = FLibrary.Function<CallApiFn>("CallApi");
    FFreeString = FLibrary.Function<FreeStringFn>("FreeString");
  }
  bool Bound() const { return FGetConfigManager && FCallApi && FFreeString; }
  // GetConfigManager must return 0 and fill the pointer, which the ComPtr then holds; a failure
  // leaves it null and the caller's ASSERT_TRUE catches that.
  ComPtr<IMvConfig> New() const {
    IMvConfig* config = nullptr;
    EXPECT_EQ(FGetConfigManager(&config), 0);
    return ComPtr<IMvConfig>::Attach(config);
  }
  std::string Call(const std::u16string& name, const std::u16string& argument) const {
    char16_t* reply = FCallApi(name.c_str(), argument.c_str());
    // The reply is copied to UTF-8 and then always handed back through FreeString, null or not.
    std::string out = reply ? text::Utf16ToUtf8({reply, text::Utf16Length(reply)}) : std::string();
    FFreeString(reply);
    return out;
  }

 private:
  os::Library FLibrary;
  GetConfigManagerFn FGetConfigManager = nullptr;
  CallApiFn FCallApi = nullptr;
  FreeStringFn FFreeString = nullptr;
};

const ConfigModule& Module() {
  // A function-local static: the module is loaded once, on first use, and every ConfigTest shares
  // that one copy.
  static const ConfigModule module(test::ProgramDir());
  return module;
}

bool Get(IMvConfig* c, BoolGet op) {
  bool value = false;
  // Each getter helper requires result code 0 before its value is compared.
  EXPECT_EQ((c->*op)(&value), 0);
  return value;
}
int32_t Get(IMvConfig* c, IntGet op) {
  // -12345 is no value the module gives, so an int getter that writes nothing shows up in the
  // comparison.
  int32_t value = -12345;
  EXPECT_EQ((c->*op)(&value), 0);
  return value;
}
std::string Get(IMvConfig* c, TextGet op) {
  BStrHolder value;
  // value.Out() gives the module the place to store its BStr; Utf8 converts what it stored.
  EXPECT_EQ((c->*op)(value.Out()), 0);
  return value.Utf8();
}
int32_t Set(IMvConfig* c, TextSet op, const std::string& value) {
  // The text lives only for the call; the module's result code is returned for the test to check.
  BStrHolder text(BStrFromUtf8(value));
  return (c->*op)(text.Get());
}

std::string DataDir() { return os::RoamingAppDataDir() + "/Ordavo/MvGameBox/"; }
std::string ConfigFile() { return DataDir() + "Config.txt"; }
// value() throws when the file is not one JSON value, so this is used only after the module has
// written the file.
text::Json FileJson() { return text::ParseJson(test::ReadFile(ConfigFile())).value(); }

/// A default folder: "MvGameBox/<sub>/" on one of the fixed drives. (Which drive has the most free
/// space can change between two looks while other programs write, so the test does not re-judge.)
bool IsDefaultFolder(const std::string& path, const char* sub) {
  // Candidates are the home folder and the root of each fixed drive, each with a trailing
  // separator, so root + "MvGameBox/" + sub + "/" matches the exact form the module returns.
  std::vector<std::string> roots = {os::IncludeTrailingSeparator(os::HomeDir())};
  for (const os::FixedDrive& d : os::FixedDrives()) roots.push_back(os::IncludeTrailingSeparator(d.root));
  for (const std::string& root : roots)
    if (path == root + "MvGameBox/" + sub + "/") return true;
  return false;
}

class ConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Module().Bound());
    // Removing the data folder gives each test a missing settings file; creating the object must
    // make the folder again, as checked below.
    fs::remove_all(DataDir());
    config = Module().New();
    ASSERT_TRUE(config);
    ASSERT_TRUE(os::DirectoryExists(DataDir()));  // made by the core module's "Environment"
  }
  IMvConfig* c() const { return config.Get(); }
  ComPtr<IMvConfig> config;
};

TEST_F(ConfigTest, ExportsExactlyItsThreeEntryPoints) {
  EXPECT_EQ(test::DefinedDynamicSymbols(test::ProgramDir() + "libMvConfig.so"),
            (std::set<std::string>{"CallApi", "FreeString", "GetConfigManager"}));
}

TEST_F(ConfigTest, CallApiAnswersErrCode1ForEveryName) {
  // A 50000-unit name and names that look like real calls all give the same errCode 1 reply.
  for (const std::u16string& name : {std::u16string(), std::u16string(u"Version"), std::u16string(u"Environment"),
                                     std::u16string(u"GetGamesPath"), std::u16string(50000, u'n')})
    EXPECT_EQ(text::ParseJson(Module().Call(name, u"{}")).value(),
              text::Json::parse(R"({"result":false,"errCode":1,"errMsg":"无效的API名称"})"));
}

TEST_F(ConfigTest, MissingFileGivesDefaults) {
  struct BoolCase { BoolGet op; bool expected; };
  for (const BoolCase& b : {BoolCase{&IMvConfig::GetAutoInstall, false}, BoolCase{&IMvConfig::GetDeleteConfirm, false},
                            BoolCase{&IMvConfig::GetInstalledTip, false}, BoolCase{&IMvConfig::GetAutoLogin, false}})
    EXPECT_EQ(Get(c(), b.op), b.expected);
  // These defaults differ from the damaged-file case below, where three of the flags read true.
  EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitMode), 1);
  EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitDown), 512);
  EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitUp), 10);
  EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), "");
  EXPECT_EQ(Get(c(), &IMvConfig::GetPassword), "");
  EXPECT_EQ(Get(c(), &IMvConfig::GetConfigText), "{}");
  EXPECT_FALSE(fs::exists(ConfigFile()));  // reads create nothing ...

  // ... except the default folder, which is computed and stored at once.
  const std::string games = Get(c(), &IMvConfig::GetGamesPath);
  EXPECT_TRUE(IsDefaultFolder(games, "Games")) << games;
  // The file then holds just the computed folder, under Settings.
  EXPECT_EQ(FileJson(), text::Json({{"Settings", {{"GamesPath", games}}}}));
  // Only the owner may read and write it: mode 0600 once masked to the permission bits.
  EXPECT_EQ(fs::status(ConfigFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConfigTest, SettersStoreNestedMembersAsIndentedAscii) {
  EXPECT_EQ(c()->SetAutoInstall(true), 0);
  EXPECT_EQ(c()->SetSpeedLimitMode(3), 0);
  EXPECT_EQ(c()->SetSpeedLimitDown(5), 0);
  EXPECT_EQ(Set(c(), &IMvConfig::SetPassword, R"(p"a\ss 密)"), 0);
  EXPECT_EQ(c()->SetAutoLogin(true), 0);
  EXPECT_TRUE(Get(c(), &IMvConfig::GetAutoInstall));
  EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitMode), 3);
  EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitDown), 5);
  EXPECT_EQ(Get(c(), &IMvConfig::GetPassword), R"(p"a\ss 密)");
  EXPECT_TRUE(Get(c(), &IMvConfig::GetAutoLogin));
  // SpeedLimit values nest under Settings, and Password and AutoLogin go under the "Accout"
  // object, each object created on first write.
  EXPECT_EQ(FileJson(), text::Json::parse(R"({"Settings":{"AutoInstall":true,"SpeedLimit":{"Mode":3,"Down":5}},
      "Accout":{"Password":"p\"a\\ss 密","AutoLogin":true}})"));
  const std::string file = test::ReadFile(ConfigFile());
  EXPECT_NE(file.find("\n  \"Accout\""), std::string::npos) << file;  // indented
  // The config text is the stored JSON written compactly with ASCII escapes, so it has no line
  // breaks although the file is indented.
  EXPECT_EQ(Get(c(), &IMvConfig::GetConfigText), text::WriteCompactAscii(FileJson()));
  EXPECT_EQ(Get(c(), &IMvConfig::GetConfigText).find('\n'), std::string::npos);
  // Written aside and renamed: nothing but the file is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(DataDir())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Config.txt"});
}

TEST_F(ConfigTest, ChineseUserNameIsStoredEscapedAndReadBack) {
  const std::string name = "张三丰 的账号 \xF0\x9F\x8E\xAE";  // including a character outside the BMP
  EXPECT_EQ(Set(c(), &IMvConfig::SetUserName, name), 0);
  const std::string file = test::ReadFile(ConfigFile());
  EXPECT_NE(file.find("\\u5f20\\u4e09\\u4e30"), std::string::npos) << file;
  for (unsigned char byte : file) ASSERT_LT(byte, 0x80) << file;
  EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), name);
  // A fresh object reads the same name, so it came from the file and not from the first object.
  EXPECT_EQ(Get(Module().New().Get(), &IMvConfig::GetUserName), name);
}

struct ClampCase {
  // stored is what the setter writes, read is what the getter must return for it.
  int32_t stored;
  int32_t read;
};

TEST_F(ConfigTest, SpeedLimitUpIsClampedOnReadOnly) {
  for (const ClampCase cc : {ClampCase{5, 10}, ClampCase{4000, 2048}, ClampCase{0, 10}, ClampCase{9, 10},
                             ClampCase{10, 10}, ClampCase{11, 11}, ClampCase{2048, 2048}, ClampCase{2049, 2048},
                             ClampCase{-1, 2048}, ClampCase{INT32_MIN, 2048}, ClampCase{INT32_MAX, 2048}}) {
    ASSERT_EQ(c()->SetSpeedLimitUp(cc.stored), 0);
    // Worked from the cases: 0 to 10 read 10, 11 to 2048 read as stored, above 2048 reads 2048,
    // and every negative number, down to INT32_MIN, reads 2048 rather than 10.
    EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitUp), cc.read) << cc.stored;
    EXPECT_EQ(FileJson()["Settings"]["SpeedLimit"]["Up"], cc.stored);
  }
  // The other integers are not clamped.
  ASSERT_EQ(c()->SetSpeedLimitDown(-7), 0);
  EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitDown), -7);
}

// A damaged file: reads give the documented values, writes leave the file byte for byte.
TEST_F(ConfigTest, UnparsableFileIsReadAsDefaultsAndNeverOverwritten) {
  // Each content is written over the file in turn; the last two are a nesting a million levels
  // deep and a file of just over 17 MiB.
  const std::vector<std::string> damaged = {
      "this is not JSON",
      "",
      R"({"Settings":{"AutoInstall":false,"GamesPath":"/g")",  // truncated
      std::string("\x00\x01\xff\xfe\x80{", 6),                  // binary
      "[1,2,3]",                                                // JSON, but not an object
      R"({"Settings":{}} {"more":1})",
      "{\"a\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}",  // absurdly deep
      std::string(17 * 1024 * 1024, ' ') + "{}",                             // huge
  };
  for (const std::string& content : damaged) {
    SCOPED_TRACE(content.substr(0, 40));
    test::WriteFile(ConfigFile(), content);
    // Unlike a missing file, a damaged one reads AutoInstall, DeleteConfirm and AutoLogin as true,
    // and neither folder is computed or stored: both paths read empty.
    EXPECT_TRUE(Get(c(), &IMvConfig::GetAutoInstall));
    EXPECT_TRUE(Get(c(), &IMvConfig::GetDeleteConfirm));
    EXPECT_FALSE(Get(c(), &IMvConfig::GetInstalledTip));
    EXPECT_TRUE(Get(c(), &IMvConfig::GetAutoLogin));
    EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitMode), 1);
    EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitDown), 512);
    EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitUp), 10);
    EXPECT_EQ(Get(c(), &IMvConfig::GetGamesPath), "");
    EXPECT_EQ(Get(c(), &IMvConfig::GetDownloadsPath), "");
    EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), "");
    EXPECT_EQ(Get(c(), &IMvConfig::GetConfigText), "{}");
    // Every setter reports success, yet the check below requires the damaged bytes to remain
    // unchanged.
    EXPECT_EQ(Set(c(), &IMvConfig::SetGamesPath, "/games"), 0);
    EXPECT_EQ(Set(c(), &IMvConfig::SetUserName, "u"), 0);
    EXPECT_EQ(c()->SetAutoInstall(false), 0);
    EXPECT_EQ(c()->SetSpeedLimitUp(99), 0);
    // == inside ASSERT_TRUE keeps a failure from printing the megabyte contents, and ASSERT stops
    // the loop at the first overwritten file.
    ASSERT_TRUE(test::ReadFile(ConfigFile()) == content);
  }
}

TEST_F(ConfigTest, MembersOfOtherTypesReadAsMissing) {
  test::WriteFile(ConfigFile(), R"({"Settings":{"SpeedLimit":"fast","GamesPath":17,"AutoInstall":"yes",
      "DeleteConfirm":1},"Accout":[1]})");
  // SpeedLimit is a string, so Mode falls back to 1; "yes" is no boolean and reads false; the
  // array under "Accout" gives no user name.
  EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitMode), 1);
  EXPECT_FALSE(Get(c(), &IMvConfig::GetAutoInstall));
  // The number 1 for DeleteConfirm reads true.
  EXPECT_TRUE(Get(c(), &IMvConfig::GetDeleteConfirm));
  EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), "");
  // A set replaces what stands in the way with objects.
  EXPECT_EQ(c()->SetSpeedLimitMode(2), 0);
  EXPECT_EQ(Set(c(), &IMvConfig::SetUserName, "n"), 0);
  // After the sets, SpeedLimit and "Accout" have become objects holding the new members, so both
  // read back.
  EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitMode), 2);
  EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), "n");
  // A path that is not text is replaced by the default folder.
  EXPECT_TRUE(IsDefaultFolder(Get(c(), &IMvConfig::GetGamesPath), "Games"));
}

TEST_F(ConfigTest, Utf16FileWithByteOrderMarkIsRead) {
  const std::u16string json = u"{\"Accout\":{\"UserName\":\"李四\"},\"Settings\":{\"AutoInstall\":true}}";
  std::string bytes = "\xFF\xFE";
  for (char16_t ch : json) {
    // UTF-16LE: the low byte of each unit goes first, after the FF FE byte order mark.
    bytes.push_back(static_cast<char>(ch & 0xFF));
    bytes.push_back(static_cast<char>(ch >> 8));
  }
  test::WriteFile(ConfigFile(), bytes);
  EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), "李四");
  EXPECT_TRUE(Get(c(), &IMvConfig::GetAutoInstall));
  // The next write turns it into the usual ASCII file without losing members.
  EXPECT_EQ(c()->SetInstalledTip(true), 0);
  // The rewritten file keeps both members read from the UTF-16 file and adds InstalledTip.
  EXPECT_EQ(FileJson(), text::Json::parse(
                            R"({"Accout":{"UserName":"李四"},"Settings":{"AutoInstall":true,"InstalledTip":true}})"));
}

TEST_F(ConfigTest, OtherFilesAreReadByteForByte) {
  // Bytes above 127 are the characters of the same code, not UTF-8 sequences.
  test::WriteFile(ConfigFile(), "{\"Accout\":{\"UserName\":\"caf\xE9\"}}");
  // Byte 0xE9 stands for U+00E9, which comes back as two UTF-8 bytes.
  EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), "caf\u00e9");
}

TEST_F(ConfigTest, DefaultFoldersAreComputedOnceAndStored) {
  struct FolderCase { TextGet get; TextSet set; const char* sub; const char* key; };
  for (const FolderCase f : {FolderCase{&IMvConfig::GetGamesPath, &IMvConfig::SetGamesPath, "Games", "GamesPath"},
                             FolderCase{&IMvConfig::GetDownloadsPath, &IMvConfig::SetDownloadsPath, "Downloads",
                                        "DownloadsPath"}}) {
    // The first read computes the folder and stores it, so the file holds it at once.
    const std::string expected = Get(c(), f.get);
    EXPECT_TRUE(IsDefaultFolder(expected, f.sub)) << expected;
    EXPECT_EQ(FileJson()["Settings"][f.key], expected);
    EXPECT_EQ(Get(c(), f.get), expected);  // computed once: later reads give the stored text
    // Stored: a changed value is what later reads give, also through another object.
    EXPECT_EQ(Set(c(), f.set, "/srv/games box/"), 0);
    // Read through a new object, so the value came from the file.
    EXPECT_EQ(Get(Module().New().Get(), f.get), "/srv/games box/");
    // A stored empty text is replaced by the default again.
    EXPECT_EQ(Set(c(), f.set, ""), 0);
    // After an empty text was stored, the next read computes a default folder again and stores it
    // in its place.
    const std::string again = Get(c(), f.get);
    EXPECT_TRUE(IsDefaultFolder(again, f.sub)) << again;
    EXPECT_EQ(FileJson()["Settings"][f.key], again);
  }
}

TEST_F(ConfigTest, AutoRunOnAndOff) {
  const std::string entry = os::ConfigHomeDir() + "/autostart/MvGameBox.desktop";
  // The expected command names MvGameBox by the resolved path of the program folder.
  const std::string program = fs::canonical(test::ProgramDir()).string() + "/MvGameBox";
  EXPECT_FALSE(Get(c(), &IMvConfig::GetAutoRun));
  EXPECT_EQ(c()->SetAutoRun(true), 0);
  EXPECT_TRUE(Get(c(), &IMvConfig::GetAutoRun));
  // The value is read through the registry layer under the usual Run key; it must hold the quoted
  // program path and -min.
  const auto value = os::Registry(os::RegistryRoot::LocalMachine)
                         .ReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "MvGameBox");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "\"" + program + "\" -min");
  // The desktop's autostart entry starts the program with the switch.
  const std::string desktop = test::ReadFile(entry);
  const size_t exec = desktop.find("\nExec=");
  ASSERT_NE(exec, std::string::npos) << desktop;
  // The Exec line runs from just after its newline to the next newline, or to the end of the text
  // when none follows.
  const std::string execLine = desktop.substr(exec + 1, desktop.find('\n', exec + 1) - exec - 1);
  EXPECT_NE(execLine.find(program), std::string::npos) << execLine;
  EXPECT_TRUE(execLine.ends_with(" -min")) << execLine;
  EXPECT_TRUE(Get(Module().New().Get(), &IMvConfig::GetAutoRun));
  EXPECT_EQ(c()->SetAutoRun(false), 0);
  EXPECT_FALSE(Get(c(), &IMvConfig::GetAutoRun));
  // Turning it off removes the desktop entry.
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(c()->SetAutoRun(false), 0);  // deleting a missing value is no failure
  EXPECT_FALSE(fs::exists(ConfigFile()));  // the auto-start pair never touches the settings file
}

TEST_F(ConfigTest, TwoObjectsSeeEachOthersWrites) {
  ComPtr<IMvConfig> other = Module().New();
  EXPECT_EQ(c()->SetSpeedLimitMode(4), 0);
  // Each object reads the file on every call: a write through one is seen at once by the other.
  EXPECT_EQ(Get(other.Get(), &IMvConfig::GetSpeedLimitMode), 4);
  EXPECT_EQ(Set(other.Get(), &IMvConfig::SetUserName, "other"), 0);
  EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), "other");
  EXPECT_EQ(Get(c(), &IMvConfig::GetSpeedLimitMode), 4);  // nothing cached, nothing lost
  // A hand edit between calls is seen too.
  test::WriteFile(ConfigFile(), R"({"Settings":{"SpeedLimit":{"Mode":0}}})");
  // The file written by hand, not by the module, is read on the next call.
  EXPECT_EQ(Get(other.Get(), &IMvConfig::GetSpeedLimitMode), 0);
}

TEST_F(ConfigTest, WriteThatCannotCreateTheFileFails) {
  // The folder that SetUp made is removed again, so a write has nowhere to create the file.
  fs::remove_all(DataDir());
  EXPECT_NE(Set(c(), &IMvConfig::SetUserName, "lost"), 0);
  EXPECT_NE(c()->SetAutoLogin(true), 0);
  // A failed write does not make the folder either.
  EXPECT_FALSE(fs::exists(DataDir()));
  EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), "");
}

TEST_F(ConfigTest, NullOutPointersAreRefused) {
  // Each getter given a null out pointer returns a nonzero result code instead of writing.
  EXPECT_NE(c()->GetAutoRun(nullptr), 0);
  EXPECT_NE(c()->GetGamesPath(nullptr), 0);
  EXPECT_NE(c()->GetSpeedLimitUp(nullptr), 0);
  EXPECT_NE(c()->GetConfigText(nullptr), 0);
  EXPECT_EQ(c()->SetUserName(nullptr), 0);  // a null text is the empty text
  EXPECT_EQ(Get(c(), &IMvConfig::GetUserName), "");
}

// Without the core module beside it, the module keeps its file in its own folder and names the
// hosting program in the auto-start value.
TEST(ConfigFallback, WithoutCoreModuleUsesItsOwnFolder) {
  const std::string folder = test::NewTempDir("alone") + "/";
  // Only the configuration library is copied, so the core module cannot be found beside it in this
  // folder.
  fs::copy_file(test::ProgramDir() + "libMvConfig.so", folder + "libMvConfig.so");
  const ConfigModule alone(folder);
  ASSERT_TRUE(alone.Bound());
  ComPtr<IMvConfig> config = alone.New();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->SetSpeedLimitMode(2), 0);
  // The settings file is made in the library's own folder instead of the roaming data folder.
  EXPECT_TRUE(fs::exists(folder + "Config.txt"));
  EXPECT_EQ(config->SetAutoRun(true), 0);
  const auto value = os::Registry(os::RegistryRoot::LocalMachine)
                         .ReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "MvGameBox");
  ASSERT_TRUE(value);
  // ExecutablePath is the running test program, which hosts the module here.
  EXPECT_EQ(*value, "\"" + os::ExecutablePath() + "\" -min");
  // Turned off again so the Run value does not stay behind for other tests.
  EXPECT_EQ(config->SetAutoRun(false), 0);
}

TEST(GetConfigManager, NullOutArgumentIsRefused) {
  auto get = os::Library(test::ProgramDir() + "libMvConfig.so").Function<GetConfigManagerFn>("GetConfigManager");
  ASSERT_TRUE(get);
  EXPECT_NE(get(nullptr), 0);
}

}  // namespace
