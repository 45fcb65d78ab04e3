// The installer module as the box uses it: libMvGame.so loaded from the program folder, an
// installer per package, its result text.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "ArchiveFixtures.h"
#include "SymbolTable.h"
#include "ConfigModule.h"
#include "TestSupport.h"
#include "Uninstaller.h"
#include "contracts/MvGameApi.h"
#include "installs/GameFolders.h"
#include "installs/ModuleFolders.h"
#include "platform/Ansi.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "text/Json.h"
#include "text/Utf.h"

namespace fs = std::filesystem;

namespace mvgb::test {
namespace {

using Entries = std::vector<TFixtureEntry>;

// Fixture shared by every GameModule test: the library and its two exports are loaded once into
// static fields, and each test gets a fresh temporary root with an empty Games folder under it.
class GameModule : public ::testing::Test {
 protected:
  // ASSERT_TRUE returns from this function on failure, so no export is looked up in a library that
  // did not load, and the function pointers stay null.
  static void SetUpTestSuite() {
    // The library is held through a static raw pointer that no shown code frees, so the two
    // function pointers taken from it stay usable in every test of the suite.
    FLibrary = new os::Library(ProgramDir() + os::LibraryFileName("MvGame"));
    ASSERT_TRUE(FLibrary->Loaded()) << FLibrary->Error();
    FGetInstaller = FLibrary->Function<GetInstallerFn>("GetInstaller");
    FUninstall = FLibrary->Function<UninstallFn>("Uninstall");
    ASSERT_TRUE(FGetInstaller && FUninstall);
  }

  // A new temporary root per test keeps one test's packages, results and game folders apart from
  // another's; FGames has no trailing separator.
  void SetUp() override {
    FRoot = NewTempDir("install");
    FGames = FRoot + "/Games";
    fs::create_directories(FGames);
  }

  // The out pointer is preset to a non-null value so that a GetInstaller that leaves it unwritten
  // shows up as a bogus installer. A null answer makes the returned ComPtr test false, which is
  // how callers see that a package has no installer.
  static ComPtr<IMvInstaller> InstallerFor(const std::string& package) {
    IMvInstaller* raw = reinterpret_cast<IMvInstaller*>(0x1);  // must be cleared
    FGetInstaller(&raw, text::Utf8ToUtf16(package).c_str());
    return ComPtr<IMvInstaller>::Attach(raw);
  }

  // Installs and parses the result text; fails the test when no installer or no JSON came back.
  text::Json Install(const std::string& package, const std::string& gamesFolder) {
    auto installer = InstallerFor(package);
    EXPECT_TRUE(installer) << package;
    if (!installer) return {};
    BStrHolder games(BStrFromUtf8(gamesFolder));
    BStrHolder result;
    // Install answers 0 even when the installation fails: failures are reported inside the JSON
    // text, as ExpectFailure checks.
    EXPECT_EQ(installer->Install(games.Get(), result.Out()), 0);
    const std::string text = result.Utf8();
    for (const unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "not compact ASCII: " << text;
    auto parsed = text::ParseJson(text);
    EXPECT_TRUE(parsed) << text;
    // On a parse failure an empty Json comes back, so the caller's field checks fail against null
    // instead of throwing.
    return parsed.value_or(text::Json());
  }
  // Installs into the fixture's own Games folder.
  text::Json Install(const std::string& package) { return Install(package, FGames); }

  // The archive's file stem becomes the game folder's name; for example, "Space.zip" installs into
  // Games/Space/.
  std::string Package(const std::string& name, const std::string& format, const Entries& entries) {
    const std::string path = FRoot + "/" + name;
    WriteArchive(path, format, entries);
    return path;
  }

  // The shape of every failure answer: result false, an exact errCode and errMsg, and no "ret"
  // game record at all.
  static void ExpectFailure(const text::Json& result, int code, const char* message) {
    EXPECT_EQ(result["result"], false) << result.dump();
    EXPECT_EQ(result["errCode"], code) << result.dump();
    EXPECT_EQ(result["errMsg"], message) << result.dump();
    EXPECT_FALSE(result.contains("ret"));
  }

  // Writes the games folder into the program folder's settings. The uninstall tests call it so
  // that folders under FGames count as game folders.
  static void SetGamesFolder(const std::string& folder) { test::SetGamesFolder(ProgramDir(), folder); }

  // Hands the path over as UTF-16. Nothing comes back, so tests look at the file system
  // afterwards.
  void Uninstall(const std::string& folder) const { FUninstall(text::Utf8ToUtf16(folder).c_str()); }

  /// Waits until the file holds at least one whole line (a script appends it while it runs).
  static bool WaitForLine(const std::string& path) {
    auto done = [&] { return ReadFile(path).find('\n') != std::string::npos; };
    // Up to 200 polls 50 ms apart, about 10 seconds, because the install starts the run command
    // without waiting for it.
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The last check runs after the loop, so a line written just before the limit still counts.
    return done();
  }

  // These statics are set once in SetUpTestSuite and read by every test.
  inline static os::Library* FLibrary = nullptr;
  inline static GetInstallerFn FGetInstaller = nullptr;
  inline static UninstallFn FUninstall = nullptr;
  // FGames is always FRoot + "/Games".
  std::string FRoot, FGames;
};

// A package as a Chinese Windows packer makes it: the description in the ANSI code page (GBK).
const Entries kGame = {
    {"RunGame.ini", os::Utf8ToAnsi("[setup]\r\nSoftId=1234\r\nAppTitle=游戏\r\nAppName=bin\\game.exe\r\n"
                                   "StarEndPath=bin\r\n")},
    {"bin", "", TFixtureEntry::Directory},
    {"bin/game.exe", std::string(100000, 'g')},
    {"bin/data/level1.dat", "level one"},
};

TEST(GameModuleExports, ExactlyTheTwoEntryPoints) {
  // The set comparison fails if any third symbol is exported, not only if one of the two is
  // missing.
  EXPECT_EQ(DefinedDynamicSymbols(ProgramDir() + "libMvGame.so"), (std::set<std::string>{"GetInstaller", "Uninstall"}));
}

TEST_F(GameModule, EachArchiveFormatInstallsAndAnswersTheRecord) {
  // The same entries are packed in each format, so the answers have to be identical apart from the
  // package name.
  for (const std::string format : {"zip", "7z", "rar"}) {
    const auto result = Install(Package("Space." + format, format, kGame));
    const std::string target = FGames + "/Space/";
    // id comes from SoftId, and name comes from AppTitle turned from the ANSI code page into
    // UTF-8. The ini's backslashes become '/', the icon is AppName with an .ico extension,
    // gameDirectory ends in '/', and fields the ini lacks are empty strings.
    EXPECT_EQ(result.dump(),
              text::Json({{"result", true},
                          {"ret",
                           {{"id", 1234}, {"name", "游戏"}, {"enName", ""}, {"workDirectory", target + "bin"},
                            {"fullFileName", target + "bin/game.exe"}, {"parameters", ""},
                            {"icon", target + "bin/game.ico"}, {"gameDirectory", target}}}})
                  .dump())
        << format;
    EXPECT_EQ(ReadFile(target + "bin/game.exe"), std::string(100000, 'g')) << format;
    EXPECT_EQ(ReadFile(target + "bin/data/level1.dat"), "level one") << format;
    // Clears Games/Space so the next format installs into an empty folder of the same name.
    fs::remove_all(target);
  }
}

TEST_F(GameModule, InstallationsOnSeveralThreadsAtOnce) {
  // Each unpacking works in a folder of its own thread: the process's working folder stays put.
  const std::string cwd = fs::current_path().string();
  std::vector<std::string> packages;
  // Four copies under different names, so each installs into its own Games/ParN folder.
  for (int i = 0; i < 4; ++i) packages.push_back(Package("Par" + std::to_string(i) + ".zip", "zip", kGame));
  std::vector<text::Json> results(packages.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < packages.size(); ++i)
    threads.emplace_back([&, i] { results[i] = Install(packages[i]); });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < packages.size(); ++i) {
    EXPECT_EQ(results[i]["result"], true) << i;
    EXPECT_EQ(ReadFile(FGames + "/Par" + std::to_string(i) + "/bin/data/level1.dat"), "level one");
  }
  // Checked after every join: an unpacker that changed the process working folder would show up
  // here.
  EXPECT_EQ(fs::current_path().string(), cwd);
}

TEST_F(GameModule, ResultTextEscapesEverythingOutsideAscii) {
  // Calls Install directly to see the raw result text instead of the parsed JSON.
  auto installer = InstallerFor(Package("Esc.zip", "zip", kGame));
  ASSERT_TRUE(installer);
  BStrHolder games(BStrFromUtf8(FGames)), result;
  ASSERT_EQ(installer->Install(games.Get(), result.Out()), 0);
  EXPECT_NE(result.Utf8().find("\"name\":\"\\u6e38\\u620f\""), std::string::npos) << result.Utf8();
  // A null result pointer is refused with E_POINTER_ instead of being written through.
  EXPECT_EQ(installer->Install(games.Get(), nullptr), E_POINTER_);
}

TEST_F(GameModule, ChoiceByExtensionWithoutRegardToCase) {
  // An upper-case extension still picks the zip installer, and the folder is named after the stem,
  // "Game".
  const std::string zip = Package("Game.ZIP", "zip", kGame);
  EXPECT_EQ(Install(zip)["result"], true);
  EXPECT_TRUE(fs::exists(FGames + "/Game/bin/game.exe"));
  // No installer is given when the last extension is none of exe, 7z, rar and zip; "game.zip.txt"
  // and "game.tar.gz" both fail on their last extension.
  for (const std::string name : {"game.tar.gz", "game", "game.zip.txt", "setup.msi"}) {
    WriteFile(FRoot + "/" + name, "x");
    EXPECT_FALSE(InstallerFor(FRoot + "/" + name)) << name;
  }
  // These files do not exist: an installer is handed out by the name alone, in any letter case.
  for (const std::string name : {"a.Exe", "b.7Z", "c.RaR", "d.zip"}) EXPECT_TRUE(InstallerFor(FRoot + "/" + name)) << name;
  IMvInstaller* out = reinterpret_cast<IMvInstaller*>(0x1);
  FGetInstaller(&out, nullptr);
  // With a null package name the out pointer is cleared, overwriting the preset value.
  EXPECT_EQ(out, nullptr);
  // A null out pointer must be tolerated.
  FGetInstaller(nullptr, u"x.zip");  // no crash
}

TEST_F(GameModule, PackageAndNameFailures) {
  // A missing file and a folder named like an archive both give code 3.
  ExpectFailure(Install(FRoot + "/missing.zip"), 3, "安装包文件不存在");
  fs::create_directories(FRoot + "/folder.zip");
  ExpectFailure(Install(FRoot + "/folder.zip"), 3, "安装包文件不存在");
  // Stems that are empty, all dots or hold a control character are refused with code 4.
  for (const std::string name : {".zip", "..zip", "...zip", "bad\x01name.zip"}) {
    const std::string path = Package(name, "zip", kGame);
    ExpectFailure(Install(path), 4, "无效的文件名称");
  }
  // After every failure above, Games must still be empty.
  EXPECT_EQ(fs::directory_iterator(FGames), fs::directory_iterator()) << "nothing installed";
}

TEST_F(GameModule, MissingDescriptionAndBrokenArchivesGiveCode5) {
  // An archive without RunGame.ini gives code 5 with the description-not-found message.
  ExpectFailure(Install(Package("NoIni.zip", "zip", {{"readme.txt", "hi"}})), 5, "找不到游戏配置文件");
  for (const std::string format : {"zip", "7z", "rar"}) {
    const std::string good = Package("Good." + format, format, kGame);
    // The bytes of a good archive in each format are the material for the broken cases.
    const std::string bytes = ReadFile(good);
    // Without a single whole entry there is no description file: code 5. A cut archive may still
    // have given up its first entry, the description file, before the cut.
    struct Case {
      std::string label, bytes;
      // Marks the one case that may unpack the description before reaching the damage.
      bool mayInstall;
    } cases[] = {{"truncated", bytes.substr(0, bytes.size() / 2), true},
                 {"header only", bytes.substr(0, 20), false},
                 {"empty", "", false},
                 {"noise", std::string(5000, '\x5A'), false}};
    for (const auto& c : cases) {
      SCOPED_TRACE(format + " " + c.label);
      // Every case overwrites the same Broken.<format> file, so the target folder is always
      // Games/Broken.
      WriteFile(FRoot + "/Broken." + format, c.bytes);
      const auto result = Install(FRoot + "/Broken." + format);
      // A cut archive that gave up its description is still incomplete: refused, saying so.
      if (c.mayInstall && result.value("errMsg", std::string()).starts_with("安装包未能完整解压")) {
        EXPECT_EQ(result["result"], false);
        EXPECT_EQ(result["errCode"], 5);
      } else {
        ExpectFailure(result, 5, "找不到游戏配置文件");
      }
      // Removes whatever a case partly unpacked, so the next case starts empty.
      fs::remove_all(FGames + "/Broken");
    }
  }
  // Another format under a zip name is not read as that format.
  fs::copy_file(Package("Real.7z", "7z", kGame), FRoot + "/Fake.zip");
  // The zip reader finds no zip structure in 7z bytes, so no description is found: code 5.
  ExpectFailure(Install(FRoot + "/Fake.zip"), 5, "找不到游戏配置文件");
}

TEST_F(GameModule, APackageNotUnpackedWholeIsNotInstalled) {
  // The program's stored bytes do not match their checksum: the description is unpacked, the
  // program is not whole.
  TZipMember program = StoredMember("bin/game.exe", std::string(5000, 'g'));
  // Flipping the lowest bit makes the stored CRC differ from the data's. This member fails its
  // check, while RunGame.ini, the first member, unpacks whole.
  program.Crc ^= 0x1;
  const std::string path = FRoot + "/Damaged.zip";
  WriteFile(path, MakeZip({StoredMember("RunGame.ini", "[setup]\r\nSoftId=7\r\nAppName=bin\\game.exe\r\n"),
                           program}));
  const auto result = Install(path);
  EXPECT_EQ(result["result"], false) << result.dump();
  EXPECT_EQ(result["errCode"], 5);
  // The same message prefix as the truncated-archive case: the description was found, but the
  // package is incomplete.
  EXPECT_TRUE(result.value("errMsg", std::string()).starts_with("安装包未能完整解压")) << result.dump();
  EXPECT_FALSE(result.contains("ret"));
  // An entry refused as unsafe leaves the package incomplete as well.
  Entries climbing = kGame;
  // A "../" entry would land in Games/, beside the game folder.
  climbing.push_back({"../escaped.txt", "x"});
  const auto refused = Install(Package("Climbing.zip", "zip", climbing));
  EXPECT_EQ(refused["result"], false) << refused.dump();
  EXPECT_FALSE(fs::exists(FGames + "/escaped.txt"));
}

TEST_F(GameModule, DescriptionInSubfolderAndGamesFolderWithOrWithoutSeparator) {
  // SoftId "$10" is read as hexadecimal, so the answer's id is 16.
  const Entries nested = {{"Game Files/RunGame.ini", "[setup]\nSoftId=$10\nAppName=run.sh\n"},
                          {"Game Files/run.sh", "#!/bin/sh\n"}};
  // A stem with a space and non-ASCII characters becomes the folder name unchanged.
  const std::string package = Package("我的 游戏.7z", "7z", nested);
  // With or without a trailing '/' on the games folder, gameDirectory holds exactly one separator
  // before the game's name.
  for (const std::string& games : {FGames, FGames + "/"}) {
    const auto result = Install(package, games);
    const std::string target = FGames + "/我的 游戏/";
    EXPECT_EQ(result["result"], true) << result.dump();
    EXPECT_EQ(result["ret"]["id"], 16);
    EXPECT_EQ(result["ret"]["gameDirectory"], target);
    // The description lies in "Game Files/", and AppName and the icon are resolved from that
    // subfolder, not from the archive's root.
    EXPECT_EQ(result["ret"]["fullFileName"], target + "Game Files/run.sh");
    EXPECT_EQ(result["ret"]["icon"], target + "Game Files/run.ico");
  }
}

TEST_F(GameModule, ArchiveOverwritesAnEarlierInstallation) {
  const std::string package = Package("Again.zip", "zip", kGame);
  // An earlier Games/Again is not refused: the unpacked program replaces the "old" file.
  fs::create_directories(FGames + "/Again/bin");
  WriteFile(FGames + "/Again/bin/game.exe", "old");
  EXPECT_EQ(Install(package)["result"], true);
  EXPECT_EQ(ReadFile(FGames + "/Again/bin/game.exe"), std::string(100000, 'g'));
}

TEST_F(GameModule, RunCommandRunsOnceAfterUnpacking) {
  Entries entries = kGame;
  // The backslash path is resolved from the game folder, here as tools/first.sh.
  entries[0].Data += "RUNCommand=tools\\first.sh\r\n";
  entries.push_back({"tools/first.sh", "#!/bin/sh\necho \"ran in $(pwd)\" >> ran.txt\n"});
  const auto result = Install(Package("Cmd.zip", "zip", entries));
  EXPECT_EQ(result["result"], true);
  // The command is run, not handed back: the record has no command field.
  EXPECT_FALSE(result["ret"].contains("command"));
  const std::string marker = FGames + "/Cmd/tools/ran.txt";
  ASSERT_TRUE(WaitForLine(marker));
  // The pwd the script wrote shows it ran in its own folder, Games/Cmd/tools, not in the game
  // folder.
  EXPECT_EQ(ReadFile(marker), "ran in " + FGames + "/Cmd/tools\n");

  // An empty RUNCommand names the base folder, which is no file: nothing runs, still installed.
  Entries empty = kGame;
  empty[0].Data += "RUNCommand=\r\n";
  EXPECT_EQ(Install(Package("NoCmd.zip", "zip", empty))["result"], true);
}

TEST_F(GameModule, PathsLeavingTheGameFolderAreNeitherRunNorRecorded) {
  // A user's script beside the games folder: neither made executable nor run by an install.
  const std::string victim = FRoot + "/victim.sh";
  WriteFile(victim, "#!/bin/sh\ntouch \"" + FRoot + "/victim-ran\"\n");
  // No execute bits. The closing stat check relies on any started script being made executable
  // first, so an unchanged mode proves this one never started.
  ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
  // The command climbing out is not run; the game still installs.
  Entries climbingCommand = kGame;
  // From the game folder Games/Cmd, two ".." steps reach FRoot, where victim.sh lies.
  climbingCommand[0].Data += "RUNCommand=..\\..\\victim.sh\r\n";
  const auto installed = Install(Package("Cmd.zip", "zip", climbingCommand));
  // A command that climbs out is only skipped; the install still succeeds.
  EXPECT_EQ(installed["result"], true) << installed.dump();
  // The program climbing out: the install fails and says why.
  const Entries climbingProgram = {{"RunGame.ini", "[setup]\r\nSoftId=5\r\nAppName=bin\\..\\..\\..\\victim.sh\r\n"
                                                   "RUNCommand=..\\..\\victim.sh\r\n"}};
  const auto refused = Install(Package("Climb.zip", "zip", climbingProgram));
  EXPECT_EQ(refused["result"], false) << refused.dump();
  EXPECT_EQ(refused["errCode"], 5);
  // A climbing AppName is fatal: code 5, with a message that names the AppName key.
  EXPECT_NE(refused.value("errMsg", std::string()).find("AppName"), std::string::npos) << refused.dump();
  EXPECT_FALSE(refused.contains("ret"));

  // A script is made executable before its start returns, so the mode shows whether it was started.
  struct stat st{};
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  // Masks off everything but the permission bits before comparing.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(fs::exists(FRoot + "/victim-ran"));
}

// A silent setup program that understands "/S /D=<folder>" and writes the description there,
// or (for `elsewhere`) into a folder beside it.
std::string SetupScript(bool elsewhere, int exitCode) {
  // Exits 99 or 98 unless called with "/S" and then "/D=<folder>". With elsewhere set, dir becomes
  // Games/Elsewhere instead of the given folder. pwd records the working folder the setup ran in.
  return "#!/bin/sh\n"
         "[ \"$1\" = /S ] || exit 99\n"
         "case \"$2\" in /D=*) dir=\"${2#/D=}\" ;; *) exit 98 ;; esac\n" +
         std::string(elsewhere ? "dir=\"$dir/../Elsewhere/\"\n" : "") +
         "mkdir -p \"$dir/bin\" || exit 97\n"
         "pwd > \"$dir/setup-cwd.txt\"\n"
         "printf '[setup]\\nSoftId=77\\nAppName=bin\\\\game\\n' > \"$dir/RunGame.ini\"\n"
         "exit " + std::to_string(exitCode) + "\n";
}

TEST_F(GameModule, SetupProgramInstallsIntoTheGivenFolder) {
  const std::string setup = FRoot + "/Setup Game.exe";
  // No execute bit is set, so the install only succeeds if the installer can still start the file.
  WriteFile(setup, SetupScript(false, 7));  // written without the execute bit
  const auto result = Install(setup);
  const std::string target = FGames + "/Setup Game/";
  EXPECT_EQ(result["result"], true) << result.dump();
  // The setup's exit code 7 is reported in exitCode and does not fail the install; success rests
  // on finding RunGame.ini in the target folder.
  EXPECT_EQ(result["exitCode"], 7);
  EXPECT_EQ(result["ret"]["id"], 77);
  EXPECT_EQ(result["ret"]["fullFileName"], target + "bin/game");
  EXPECT_EQ(result["ret"]["gameDirectory"], target);
  // The setup runs with the package's own folder, FRoot, as its working folder.
  EXPECT_EQ(ReadFile(target + "setup-cwd.txt"), FRoot + "\n");
}

TEST_F(GameModule, SetupProgramInstallingElsewhereFailsWithCode5) {
  const std::string setup = FRoot + "/Other.EXE";
  WriteFile(setup, SetupScript(true, 0));
  const auto result = Install(setup);
  ExpectFailure(result, 5, "找不到游戏配置文件");
  // exitCode is reported with failures too, here 0, although no description was found in the
  // target.
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_TRUE(fs::exists(FGames + "/Elsewhere/RunGame.ini"));

  WriteFile(FRoot + "/Broken.exe", "neither a program nor a script");
  const auto broken = Install(FRoot + "/Broken.exe");
  ExpectFailure(broken, 5, "找不到游戏配置文件");
  // A .exe that cannot be started still gives code 5, and the answer still has an exitCode key.
  EXPECT_TRUE(broken.contains("exitCode"));
}

// The portal's demo packages as the build makes them: each installs into a game record whose
// program is there — the demo game, or for the Windows game its Windows program.
TEST_F(GameModule, EveryDemoPackageOfThePortalInstallsItsGame) {
  const std::string packages = ProgramDir() + "portal/packages/";
  // The demo packages lie in portal/packages under the program folder; without them the test is
  // skipped, not failed.
  if (!fs::exists(packages)) GTEST_SKIP() << "built without the programs: no demo packages";
  std::set<std::string> formats;
  for (const auto& entry : fs::directory_iterator(packages)) {
    // Entries that are not regular files, and files ending in .part, are not tried.
    if (!entry.is_regular_file() || entry.path().extension() == ".part") continue;
    const std::string name = entry.path().filename().string();
    const auto result = Install(entry.path().string());
    ASSERT_EQ(result["result"], true) << name << " " << result.dump();
    const text::Json& game = result["ret"];
    EXPECT_GT(game["id"].get<int>(), 0) << name;
    EXPECT_FALSE(game["name"].get<std::string>().empty()) << name;
    const std::string program = game["fullFileName"];
    const std::string head = ReadFile(program).substr(0, 4);
    // A program ending in ".exe" must start with "MZ". Any other must be an executable ELF file
    // with cover.png beside it.
    if (program.size() > 4 && program.substr(program.size() - 4) == ".exe") {
      EXPECT_EQ(head.substr(0, 2), "MZ") << name;
    } else {
      EXPECT_EQ(head, "\x7f" "ELF") << name;
      EXPECT_EQ(access(program.c_str(), X_OK), 0) << name;
      EXPECT_TRUE(fs::exists(fs::path(program).parent_path() / "cover.png")) << name;
    }
    formats.insert(entry.path().extension().string());
  }
  // Every one of the four package kinds must have been installed at least once.
  EXPECT_EQ(formats, (std::set<std::string>{".7z", ".exe", ".rar", ".zip"}));
}

TEST_F(GameModule, ArchiveLargerThanTheFreeSpaceGivesCode5) {
  constexpr uint64_t kPebibyte = uint64_t{1} << 50;  // more than any disk holds
  WriteFile(FRoot + "/Huge.zip", MakeZip({StoredMember("RunGame.ini", "[setup]\nSoftId=1\n"),
                                          StoredMember("data.bin", "12345", kPebibyte)}));
  const auto result = Install(FRoot + "/Huge.zip");
  EXPECT_EQ(result["result"], false) << result.dump();
  EXPECT_EQ(result["errCode"], 5) << result.dump();
  // The sizes for people: 1 PiB and 8 bytes of the description.
  EXPECT_EQ(result.value("errMsg", "").rfind("磁盘空间不足：安装需要 1.0 PB，游戏目录所在磁盘只剩 ", 0), 0u) << result.dump();
  EXPECT_FALSE(result.contains("ret"));
  EXPECT_FALSE(fs::exists(FGames + "/Huge")) << "nothing unpacked";
}

// A games folder others may write into (mode 1777): a name planted there before the install, as
// a link to a folder of the user's or as a folder of another user's, is never installed into,
// recorded or removed.
TEST_F(GameModule, TargetPlantedInASharedGamesFolderIsRefused) {
  SetGamesFolder(FGames);
  // Mode 1777: anyone may create entries, and the sticky bit keeps entries to their owners.
  ASSERT_EQ(chmod(FGames.c_str(), 01777), 0);
  const std::string victim = FRoot + "/victim";
  fs::create_directories(victim);
  WriteFile(victim + "/keep.txt", "mine");
  // The link is made before the install, under the very name Linked.zip would install into.
  fs::create_directory_symlink(victim, FGames + "/Linked");
  Entries entries = kGame;
  // If the install followed the link, this entry would overwrite the user's keep.txt.
  entries.push_back({"keep.txt", "overwritten"});

  ExpectFailure(Install(Package("Linked.zip", "zip", entries)), 5, "找不到游戏配置文件");
  EXPECT_EQ(ReadFile(victim + "/keep.txt"), "mine");
  EXPECT_FALSE(fs::exists(victim + "/RunGame.ini"));
  // If the install had recorded the link's destination as a game folder, this uninstall would
  // remove it.
  Uninstall(FGames + "/Linked");
  EXPECT_EQ(ReadFile(victim + "/keep.txt"), "mine") << "the link's destination was recorded as a game folder";

  if (geteuid() != 0) return;  // only root can give a folder to another user
  const std::string foreign = FGames + "/Foreign";
  fs::create_directories(foreign);
  // Hands the folder to another uid and gid, so it no longer belongs to the installing user.
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  ExpectFailure(Install(Package("Foreign.zip", "zip", entries)), 5, "找不到游戏配置文件");
  EXPECT_TRUE(fs::is_empty(foreign)) << "unpacked into another user's folder";
}

TEST_F(GameModule, UninstallRunsTheGamesUninstallerElseRemovesTheFolder) {
  SetGamesFolder(FGames);
  const std::string withTool = FGames + "/WithTool";
  fs::create_directories(withTool + "/sub");
  // The uninstaller lies in a subfolder. The script writes its arguments and its working folder,
  // so the check shows "/S" and the sub folder.
  WriteFile(withTool + "/sub/Uninstall.exe", "#!/bin/sh\necho \"$*|$(pwd)\" > \"" + FRoot + "/uninstalled.txt\"\n");
  FUninstall(text::Utf8ToUtf16(withTool).c_str());
  EXPECT_EQ(ReadFile(FRoot + "/uninstalled.txt"), "/S|" + withTool + "/sub\n");  // waited for
  EXPECT_FALSE(fs::exists(withTool)) << "what the uninstaller left goes as well";

  const std::string plain = FGames + "/游戏 二";
  fs::create_directories(plain + "/bin");
  WriteFile(plain + "/bin/game.exe", "x");
  // A link inside the game folder that leads to FRoot, where uninstalled.txt lies.
  fs::create_directory_symlink(FRoot, plain + "/link-out");
  // A trailing separator on the folder is accepted.
  FUninstall(text::Utf8ToUtf16(plain + "/").c_str());
  EXPECT_FALSE(fs::exists(plain));
  EXPECT_TRUE(fs::exists(FRoot + "/uninstalled.txt")) << "links are removed, not followed";

  // Null, a missing folder and the home folder must all be tolerated, and the home folder must
  // survive.
  FUninstall(nullptr);
  FUninstall(text::Utf8ToUtf16(FGames + "/missing").c_str());
  FUninstall(text::Utf8ToUtf16(os::HomeDir()).c_str());
  EXPECT_TRUE(fs::exists(os::HomeDir()));
}

TEST_F(GameModule, UninstallRemovesTheFolderWhetherOrNotItsUninstallerRuns) {
  SetGamesFolder(FGames);
  // The data folder that holds the records of install targets, passed to RemovableGameFolder
  // below.
  const std::string data = installs::ProductDataFolder(ProgramDir());
  // A Windows uninstaller where no wine can be found: not run, the folder goes all the same,
  // and the recorded install target with it.
  ASSERT_EQ(Install(Package("WinGame.zip", "zip", {{"RunGame.ini", "[setup]\r\nAppName=game.exe\r\n"},
                                                   {"Uninstall.exe", "MZ" + std::string(100, '\0')}}))["result"],
            true);
  const std::string winGame = FGames + "/WinGame";
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // PATH is set to a new empty folder so no wine can be found, and it is restored before any
  // ASSERT could leave it changed.
  ASSERT_EQ(setenv("PATH", NewTempDir("nowine").c_str(), 1), 0);
  // Calls game::UninstallGame directly to get its true or false answer.
  const bool removed = game::UninstallGame(winGame, game::kUninstallerTimeoutMs, ProgramDir());
  ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(fs::exists(winGame));
  fs::create_directories(winGame);
  // With some other games folder, only a record of the install would make the folder removable;
  // the empty answer shows the record went along with the folder.
  EXPECT_EQ(installs::RemovableGameFolder(winGame, FRoot + "/Elsewhere", data), "") << "still recorded";

  // An uninstaller that does not end is ended after its time; the folder goes.
  const std::string hung = FGames + "/Hung";
  fs::create_directories(hung);
  // exec makes the shell become the sleeper, so it is the sleeper itself that has to be ended.
  WriteFile(hung + "/Uninstall.exe", "#!/bin/sh\necho started > \"" + FRoot + "/hung-started\"\nexec sleep 600\n");
  // A 200 ms limit instead of the default; the answer is still true and the folder goes.
  EXPECT_TRUE(game::UninstallGame(hung, 200, ProgramDir()));
  EXPECT_TRUE(fs::exists(FRoot + "/hung-started"));
  EXPECT_FALSE(fs::exists(hung));

  // A document named so is not opened; a folder that is no game's answers false and stays.
  fs::create_directories(FGames + "/Doc");
  WriteFile(FGames + "/Doc/Uninstall.exe", "just text");
  // A text file named Uninstall.exe is not started, but the folder is still removed and the answer
  // is true.
  EXPECT_TRUE(game::UninstallGame(FGames + "/Doc", game::kUninstallerTimeoutMs, ProgramDir()));
  EXPECT_FALSE(fs::exists(FGames + "/Doc"));
  fs::create_directories(FRoot + "/NoGame");
  // A folder outside the games folder that no install made gives false and is kept.
  EXPECT_FALSE(game::UninstallGame(FRoot + "/NoGame", game::kUninstallerTimeoutMs, ProgramDir()));
  EXPECT_TRUE(fs::exists(FRoot + "/NoGame"));
}

TEST_F(GameModule, UninstallRemovesATreeDeeperThanTheOpenFileLimit) {
  SetGamesFolder(FGames);
  std::string deep = FGames + "/Deep";
  // 600 nested levels, more than the open-file limit of 256 set below, so a removal that held one
  // descriptor per level would run out.
  for (int i = 0; i < 600; ++i) deep += "/a";
  fs::create_directories(deep);
  WriteFile(deep + "/game.dat", "x");
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  // Only lowers the limit; min keeps a limit that is already smaller.
  low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  Uninstall(FGames + "/Deep");
  // The limit is restored before the check, so a failed expectation does not leave it low for
  // later tests.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_FALSE(fs::exists(FGames + "/Deep"));
}

TEST_F(GameModule, UninstallTouchesNothingOutsideTheGameFolders) {
  SetGamesFolder(FGames);
  const std::string home = os::HomeDir();
  WriteFile(home + "/.bashrc", "mine");
  const std::string outside = FRoot + "/Outside", withTool = FRoot + "/OutsideWithTool";
  fs::create_directories(outside + "/bin");
  WriteFile(outside + "/bin/keep.txt", "keep");
  fs::create_directories(withTool);
  // This uninstaller leaves uninstaller-ran behind if it is ever started.
  WriteFile(withTool + "/Uninstall.exe", "#!/bin/sh\ntouch \"" + FRoot + "/uninstaller-ran\"\n");
  fs::create_directory_symlink(outside, FGames + "/LinkOut");
  fs::create_directories(FGames + "/Game/sub");
  // A link leading out from inside a real game folder, several levels down.
  fs::create_directory_symlink(outside, FGames + "/Game/sub/LinkOut");
  const struct Case {
    const char* label;
    std::string folder;
  } cases[] = {
      {"a folder outside the games folder", outside},
      {"an outside folder with an uninstaller", withTool},
      {"the parent of the home folder", fs::path(home).parent_path().string()},
      {"the home folder", home},
      {"the games folder itself", FGames + "/"},
      {"a link in the games folder leading out", FGames + "/LinkOut"},
      {"a path climbing out of the games folder", FGames + "/../Outside"},
      {"a link leading out, deeper", FGames + "/Game/sub/LinkOut"},
  };
  // Every check repeats after each case, so the first case that touches something is named by its
  // label.
  for (const auto& c : cases) {
    Uninstall(c.folder);
    EXPECT_EQ(ReadFile(outside + "/bin/keep.txt"), "keep") << c.label;
    EXPECT_EQ(ReadFile(home + "/.bashrc"), "mine") << c.label;
    EXPECT_TRUE(fs::exists(withTool + "/Uninstall.exe")) << c.label;
    EXPECT_FALSE(fs::exists(FRoot + "/uninstaller-ran")) << c.label;
    EXPECT_TRUE(fs::is_symlink(FGames + "/LinkOut")) << c.label;
    EXPECT_TRUE(fs::is_symlink(FGames + "/Game/sub/LinkOut")) << c.label;
  }
  // The game folder holding the link goes, the link with it; where it led stays.
  Uninstall(FGames + "/Game");
  // symlink_status does not follow links, so a link left behind would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(FGames + "/Game")));
  EXPECT_EQ(ReadFile(outside + "/bin/keep.txt"), "keep");
}

TEST_F(GameModule, UninstallRemovesARecordedInstallAfterTheGamesFolderMoved) {
  SetGamesFolder(FGames);
  // The install records Games/Moved as made by the installer.
  ASSERT_EQ(Install(Package("Moved.zip", "zip", kGame))["result"], true);
  fs::create_directories(FGames + "/Unrecorded");
  // From here on, FGames is no longer the games folder.
  SetGamesFolder(FRoot + "/NewGames");

  // Removed anyway, because the installer's record names it.
  Uninstall(FGames + "/Moved/");
  EXPECT_FALSE(fs::exists(FGames + "/Moved")) << "the installer made it";
  Uninstall(FGames + "/Unrecorded");
  EXPECT_TRUE(fs::exists(FGames + "/Unrecorded")) << "outside the games folder now, and not made by the installer";
}

}  // namespace
}  // namespace mvgb::test
