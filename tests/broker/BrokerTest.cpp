// The broker end to end: registered with regsvr in a private copy of the program folder, created
// by its ProgID through the automation registry, and called through the broker client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "broker/BrokerClient.h"
#include "platform/Automation.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "channel/PageApiChannel.h"
#include "TestSupport.h"
#include "SymbolTable.h"

using namespace mvgb;
using namespace mvgb::test;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {
// regsvr from the folder, as a real process; its exit code.
int RunRegsvr(const std::string& folder, const std::vector<std::string>& args) {
  // The program path is the folder plus "regsvr" joined directly, so the folder must already end
  // in a separator; the caller's arguments follow it unchanged.
  std::vector<std::string> argv = {folder + "regsvr"};
  argv.insert(argv.end(), args.begin(), args.end());
  // When Spawn yields nothing, -1 comes back instead of an exit code, so every ASSERT_EQ(..., 0)
  // below fails and every EXPECT_NE(..., 0) passes.
  auto process = os::Process::Spawn(argv, folder);
  return process ? process->Wait() : -1;
}

// With exceptions turned off, malformed text gives a discarded value instead of throwing, so the
// test goes on and the failed check prints the text that would not parse.
Json Parse(const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  EXPECT_TRUE(j.is_object()) << text;
  return j;
}

// Even when the transport fails, the reply is still parsed, so one broken call reports both the
// broker's error and the unparsable reply.
Json Call(const std::string& api, const std::string& args) {
  const broker::TBrokerResult r = broker::CallBroker(api, args);
  EXPECT_TRUE(r.ok) << r.error;
  return Parse(r.reply);
}

// Each test gets its own copy of the program folder, with the broker registered from it by
// absolute path; the ASSERT in SetUp ends the test when registration fails.
class Broker : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = CopyProgramDir();
    ASSERT_EQ(RunRegsvr(FFolder, {"-s", FFolder + "libManager.so"}), 0);
  }
  // It ends in a separator: file names such as "libManager.so" and "Data.db" are appended to it
  // directly.
  std::string FFolder;
};
}  // namespace

// The whole sets are compared, so an extra exported dynamic symbol fails the test just as a
// missing one does.
TEST(BrokerLibrary, ExportsExactlyItsThreeEntryPoints) {
  const std::set<std::string> expected = {"DllRegisterServer", "DllUnregisterServer", "CreateAutomationObject"};
  EXPECT_EQ(DefinedDynamicSymbols(ProgramDir() + "libManager.so"), expected);
}

// This test uses no fixture, so the copy starts out unregistered: creating the object must fail,
// and the error must name the ProgID.
TEST(BrokerRegistration, CreationFailsUntilRegsvrHasRunAndAfterUnregistering) {
  const std::string folder = CopyProgramDir();
  const broker::TBrokerResult before = broker::CallBroker("Database.QueryTable", "ExeGame");
  EXPECT_FALSE(before.ok);
  EXPECT_NE(before.error.find("MvGameBox.Manager"), std::string::npos) << before.error;
  // The convenience wrappers fail quietly instead of reporting an error: an empty string, an empty
  // array and false.
  EXPECT_EQ(broker::TryCallBroker("Database.QueryTable", "ExeGame"), "");
  EXPECT_EQ(broker::QueryTable("ExeGame"), Json::array());
  EXPECT_FALSE(broker::WriteRegistryString("HKEY_CURRENT_USER\\Software\\X", "v", "x"));

  // The box runs "regsvr -s" from the program folder with the bare library name.
  ASSERT_EQ(RunRegsvr(folder, {"-s", "libManager.so"}), 0);
  // The registration records the canonical path of the library inside the copy, so the expected
  // value goes through fs::canonical as well.
  EXPECT_EQ(os::AutomationServerPath("MvGameBox.Manager"), fs::canonical(folder + "libManager.so").string());
  const broker::TBrokerResult after = broker::CallBroker("Database.QueryTable", "ExeGame");
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(Parse(after.reply)["result"], true);

  // Unregistering takes "-u" with the absolute path, and afterwards creation fails again.
  ASSERT_EQ(RunRegsvr(folder, {"-s", "-u", folder + "libManager.so"}), 0);
  EXPECT_FALSE(broker::CallBroker("Database.QueryTable", "ExeGame").ok);
  // The Windows form of the command line names the same library.
  ASSERT_EQ(RunRegsvr(folder, {"/s", "Manager.dll"}), 0);
  EXPECT_TRUE(broker::CallBroker("Database.QueryTable", "ExeGame").ok);
  // The options come in the other order here, so option order is checked too.
  ASSERT_EQ(RunRegsvr(folder, {"/u", "/s", "Manager.dll"}), 0);
  EXPECT_FALSE(broker::CallBroker("Database.QueryTable", "ExeGame").ok);

  // Bad command lines and libraries that are no automation server.
  EXPECT_NE(RunRegsvr(folder, {"-s"}), 0);
  EXPECT_NE(RunRegsvr(folder, {"-s", folder + "missing.so"}), 0);
  // This library exists in the copy but is no automation server, so regsvr must refuse it.
  EXPECT_NE(RunRegsvr(folder, {"-s", folder + "libMvDatabase.so"}), 0);
  // None of the refused command lines left a registration behind.
  EXPECT_TRUE(os::AutomationServerPath("MvGameBox.Manager").empty());
}

TEST_F(Broker, ObjectAnswersOnlyItsOneMethodAndKnownCommands) {
  // This succeeds only because SetUp registered the copy's library.
  const ComPtr<os::IAutomationObject> object = os::CreateOleObject("MvGameBox.Manager");
  ASSERT_TRUE(object);
  BStrHolder method(BStrFromUtf8("Open")), name(BStrFromUtf8("App.DbChanged")), arg(BStrFromUtf8("")), out;
  // "Open" is not the object's method: Invoke fails and must leave the out string null, as the
  // next check shows.
  EXPECT_NE(object->Invoke(method.Get(), name.Get(), arg.Get(), out.Out()), 0);
  EXPECT_EQ(out.Get(), nullptr);
  // An unknown api still answers through the transport, with errCode 1, so Call's ok check passes.
  EXPECT_EQ(Call("No.Such.Api", ""), (Json{{"result", false}, {"errCode", 1}, {"errMsg", "无效的API名称"}}));
  // Method and api names compare without regard to letter case.
  BStrHolder call(BStrFromUtf8("CALL")), query(BStrFromUtf8("database.querytable")), table(BStrFromUtf8("Download"));
  ASSERT_EQ(object->Invoke(call.Get(), query.Get(), table.Get(), out.Out()), 0);
  EXPECT_EQ(Parse(out.Utf8())["result"], true);
}

TEST_F(Broker, RegistryWrites) {
  // The version record as start-up sends it: the core module's reply with key, name and value.
  Json record = {{"result", true}, {"versionNumber", 201306251}, {"version", "5.2.0"},
                 {"key", "HKEY_CURRENT_USER\\Software\\Ordavo\\MvGameBox"}, {"name", "VersionNumber"},
                 {"value", 201306251}};
  // The record carries members besides key, name and value, as the version reply does, and they
  // are accepted.
  EXPECT_EQ(Call("System.Registry.WriteInteger", record.dump()), (Json{{"result", true}}));
  record["name"] = "Version";
  record["value"] = "5.2.0";
  EXPECT_EQ(Call("System.Registry.WriteString", record.dump()), (Json{{"result", true}}));
  const os::Registry hkcu(os::RegistryRoot::CurrentUser);
  EXPECT_EQ(hkcu.ReadInteger("Software\\Ordavo\\MvGameBox", "VersionNumber"), 201306251);
  // The key is read back in different letter case, so key lookup ignores case.
  EXPECT_EQ(hkcu.ReadString("SOFTWARE\\ordavo\\mvgamebox", "Version"), "5.2.0");
  // Quotes and non-ASCII text survive the client's JSON building and the broker's parsing.
  EXPECT_TRUE(broker::WriteRegistryString("HKEY_CURRENT_USER\\Software\\Ordavo\\MvGameBox", "Text", "米沃 \"q\""));
  EXPECT_EQ(hkcu.ReadString("Software\\Ordavo\\MvGameBox", "Text"), "米沃 \"q\"");
  EXPECT_TRUE(broker::WriteRegistryInteger("HKEY_CURRENT_USER\\Software\\Ordavo\\MvGameBox", "N", -5));
  EXPECT_EQ(hkcu.ReadInteger("Software\\Ordavo\\MvGameBox", "N"), -5);

  struct Case {
    const char* api;
    const char* args;
  };
  // The refused records are: text that is no JSON, no key, a string value for an integer,
  // 4294967296 (2^32) and -2147483649 (one below the smallest 32-bit signed value), a number for a
  // string, and an empty key.
  const Case refused[] = {
      {"System.Registry.WriteInteger", "not json"},
      {"System.Registry.WriteInteger", R"({"name":"n","value":1})"},
      {"System.Registry.WriteInteger", R"({"key":"HKCU\\Software\\T","name":"n","value":"1"})"},
      {"System.Registry.WriteInteger", R"({"key":"HKCU\\Software\\T","name":"n","value":4294967296})"},
      {"System.Registry.WriteInteger", R"({"key":"HKCU\\Software\\T","name":"n","value":-2147483649})"},
      {"System.Registry.WriteString", R"({"key":"HKCU\\Software\\T","name":"n","value":5})"},
      {"System.Registry.WriteString", R"({"key":"","name":"n","value":"x"})"},
  };
  // Each refusal is exactly {"result":false}, with no errCode or errMsg.
  for (const Case& c : refused) EXPECT_EQ(Call(c.api, c.args), (Json{{"result", false}})) << c.args;
  // None of the refused records created the key they name, so each was refused before anything was
  // written.
  EXPECT_FALSE(hkcu.KeyExists("Software\\T"));
}

TEST_F(Broker, ShellExecuteStartsTheRecordsProgramWithItsParametersAndFolder) {
  const std::string work = NewTempDir("work dir");
  // The file name and the work folder both contain spaces, so the quoting of the parameters and
  // the folder passed to the program are both tested.
  const std::string outFile = NewTempDir() + "/probe out.txt";
  // A game record as the box stores it, with the two members the tip window adds.
  const Json game = {{"type", "ExeGame"},
                     {"id", 9},
                     {"name", "探针"},
                     {"fullFileName", TestProgramDir() + "broker_probe"},
                     {"parameters", "\"" + outFile + "\" plain \"two words\" say\\\"hi\\\" C:\\path\\"},
                     {"workDirectory", work},
                     {"verb", "open"},
                     {"file", TestProgramDir() + "broker_probe"}};
  const Json started = Call("System.ShellExecute", game.dump());
  ASSERT_EQ(started["result"], true);
  EXPECT_GT(started.value("pid", int64_t{0}), 0) << started.dump();
  // A single 30-second deadline is shared by both waits below.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(outFile) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(outFile));
  EXPECT_EQ(ReadFile(outFile), fs::canonical(work).string() + "\nplain\ntwo words\nsay\"hi\"\nC:\\path\\\n");

  // The client's form: "file" from the record's program when it has none.
  fs::remove(outFile);
  Json record = game;
  record.erase("verb");
  record.erase("file");
  ASSERT_TRUE(broker::ShellExecute(record));
  // The probe renames its ".part" file only once it is complete, so seeing the name means the
  // content is whole.
  while (!fs::exists(outFile) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(outFile));

  // A program that is not there is not started (and not handed to the desktop's opener either).
  const std::string missing = Json({{"verb", "open"}, {"file", work + "/没有 game.exe"}}).dump();
  // Refused: a record without a file, a verb other than "open", an array, empty text, and a
  // program that does not exist under a non-ASCII name.
  for (const std::string& bad : {std::string(R"({"verb":"open"})"), std::string(R"({"verb":"print","file":"/bin/true"})"),
                                 std::string("[]"), std::string(""), missing})
    EXPECT_EQ(Call("System.ShellExecute", bad), (Json{{"result", false}})) << bad;
}

// The reply names the started process: it can be watched until it ends, although the broker,
// not the caller, reaps it.
TEST_F(Broker, ShellExecuteNamesTheStartedProcessWhichCanBeWatchedToItsEnd) {
  const std::string folder = NewTempDir("game");
  const std::string pidFile = folder + "/pid", release = folder + "/release";
  // A FIFO blocks the script in its read until the test writes a line, so the process stays alive
  // while it is watched.
  ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
  // Tells its process id, then runs until the test writes a line into the pipe.
  WriteFile(folder + "/game.sh", "#!/bin/sh\necho $$ > \"$1\"\nread line < \"$2\"\n");
  // This record has neither verb nor workDirectory, and it is still started.
  const Json started = Call("System.ShellExecute", Json({{"file", folder + "/game.sh"},
                                                         {"parameters", "\"" + pidFile + "\" \"" + release + "\""}})
                                                       .dump());
  ASSERT_EQ(started["result"], true);
  const int64_t pid = started.value("pid", int64_t{0});
  ASSERT_GT(pid, 0);
  // The returned descriptor becomes readable when the process ends, and poll() checks exactly that
  // below.
  const int watch = os::WatchProcessEnd(static_cast<pid_t>(pid));
  ASSERT_GE(watch, 0);
  // Opening the pipe waits until the game reads it: by then it has written its id.
  const int writer = open(release.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // open() returns only after the script has opened the pipe, which it does after writing its id,
  // so the file is complete here. The id matches the reply, so the reply names the script's own
  // process.
  EXPECT_EQ(ReadFile(pidFile), std::to_string(pid) + "\n");
  pollfd ended{watch, POLLIN, 0};
  // A timeout of 0 only samples the state: nothing may be readable while the script still waits in
  // read.
  EXPECT_EQ(poll(&ended, 1, 0), 0) << "still running";
  ASSERT_EQ(write(writer, "go\n", 3), 3);
  close(writer);
  // The line ends the script's read and the script exits; up to 30000 ms are allowed for the end
  // to show.
  EXPECT_EQ(poll(&ended, 1, 30000), 1) << "seen to end";
  close(watch);
  // Pid 0 is refused with -1 instead of giving a descriptor.
  EXPECT_EQ(os::WatchProcessEnd(0), -1);
}

TEST_F(Broker, DatabaseCommandsUseTheDatabaseBesideTheBroker) {
  // The quoted non-ASCII name and the extra member test that the stored record round-trips.
  const Json download = {{"type", "Download"}, {"id", 3}, {"name", "下载 \"x\""}, {"url", "http://127.0.0.1/d"},
                         {"fileSize", 10}, {"extra", true}};
  // The database module's own reply comes nested under "ret", inside the broker's result.
  EXPECT_EQ(Call("Database.UpdateItem", download.dump()),
            (Json{{"result", true}, {"ret", {{"result", true}, {"array", Json::array()}}}}));
  EXPECT_TRUE(broker::UpdateItem({{"type", "Downloaded"}, {"id", 4}, {"name", "done"}}));

  const Json list = Call("Database.QueryTable", "Download");
  EXPECT_EQ(list["result"], true);
  EXPECT_EQ(list["ret"]["result"], true);
  ASSERT_EQ(list["ret"]["count"], 1);
  EXPECT_EQ(list["ret"]["array"][0]["name"], "下载 \"x\"");
  EXPECT_EQ(list["ret"]["array"][0]["fileSize"], 10);
  EXPECT_EQ(broker::QueryTable("Downloaded").size(), 1u);
  // The database file is created in the copied folder, beside the broker library registered from
  // it.
  EXPECT_TRUE(fs::exists(FFolder + "Data.db"));

  // A table name outside the supported set gives errCode 301 from the module.
  EXPECT_EQ(Call("Database.QueryTable", "Games"),
            (Json{{"result", false}, {"ret", {{"result", false}, {"errCode", 301}, {"errMsg", "不支持的表名称"}}}}));
  EXPECT_EQ(Call("Database.DeleteItem", R"({"type":"Download","id":3})"),
            (Json{{"result", true}, {"ret", {{"result", true}}}}));
  // Row 3 was deleted just above, so deleting it again counts as a failure.
  EXPECT_FALSE(broker::DeleteItem("Download", 3));
  EXPECT_TRUE(broker::DeleteItem("Downloaded", 4));
  EXPECT_EQ(broker::QueryTable("Download"), Json::array());

  // The free key/value pairs: text in, the same text out; a key never written reads as a failure.
  EXPECT_EQ(Call("Database.GetMiscValue", "Play.Seconds"), (Json{{"result", false}, {"ret", {{"result", false}}}}));
  EXPECT_TRUE(broker::SetMiscValue("Play.Seconds", "{\"7\":\"时长\"}"));
  EXPECT_EQ(broker::GetMiscValue("Play.Seconds"), "{\"7\":\"时长\"}");
  EXPECT_EQ(broker::GetMiscValue("version"), "1");  // the database's own row, beside them
  // Refused: text that is no JSON, no key, an empty key, and a value that is no string.
  for (const char* bad : {"not json", R"({"value":"x"})", R"({"key":"","value":"x"})", R"({"key":"k","value":5})"})
    EXPECT_EQ(Call("Database.SetMiscValue", bad), (Json{{"result", false}})) << bad;
  // None of the refused calls stored the key "k".
  EXPECT_EQ(broker::GetMiscValue("k"), std::nullopt);
}

TEST_F(Broker, DatabaseUpdateRefusesDeepJsonAndIdsThatAreNoWholeNumber) {
  // Every case below targets id 0, so this row surviving unchanged at the end shows that no case
  // wrote anything.
  ASSERT_TRUE(broker::UpdateItem({{"type", "Download"}, {"id", 0}, {"name", "zero"}}));
  // For example, nested(2) is "[[]]": depth opening brackets followed by as many closing ones.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const struct {
    std::string record;
    Json ret;
  } cases[] = {
      {R"({"deep":)" + nested(100000) + R"(,"type":"Download","id":0,"name":"lost"})", {{"result", false}}},
      {R"({"deep":)" + nested(256) + R"(,"type":"Download","id":0,"name":"lost"})", {{"result", false}}},
      {R"({"type":"Download","id":"9 OR 1=1","name":"lost"})",
       {{"result", false}, {"errMsg", "\"id\" is not a 64-bit integer"}, {"array", Json::array()}}},
      {R"({"type":"Download","id":9223372036854775808,"name":"lost"})",
       {{"result", false}, {"errMsg", "\"id\" is not a 64-bit integer"}, {"array", Json::array()}}},
  };
  for (const auto& c : cases) {
    // Only the first 60 characters are printed, because the deep records run to 200000 characters.
    EXPECT_EQ(Call("Database.UpdateItem", c.record), (Json{{"result", false}, {"ret", c.ret}})) << c.record.substr(0, 60);
    EXPECT_EQ(Call("Database.DeleteItem", c.record)["result"], false) << c.record.substr(0, 60);
  }
  const Json list = broker::QueryTable("Download");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], 0);
  EXPECT_EQ(list[0]["name"], "zero");
}

TEST_F(Broker, DatabaseModuleMissingGivesFailureReplies) {
  // The module is removed before the first database call, so the broker never loads it.
  fs::remove(FFolder + "libMvDatabase.so");
  EXPECT_EQ(Call("Database.QueryTable", "Download"),
            (Json{{"result", false}, {"errCode", 302}, {"errMsg", "数据库未连接"}}));
  EXPECT_FALSE(broker::UpdateItem({{"type", "Download"}, {"id", 1}}));
  // No database file is created when the module is missing.
  EXPECT_FALSE(fs::exists(FFolder + "Data.db"));
}

TEST_F(Broker, DbChangedWithoutCoreModuleOrBoxIsAccepted) {
  // This checks that the first call below runs with the core module present and the second without
  // it.
  ASSERT_TRUE(fs::exists(FFolder + "libMvCore.so"));
  EXPECT_EQ(Call("App.DbChanged", ""), (Json{{"result", true}}));  // no box runs
  fs::remove(FFolder + "libMvCore.so");
  EXPECT_EQ(Call("App.DbChanged", ""), (Json{{"result", true}}));
  // The wrapper returns nothing, and here it only has to return without hanging.
  broker::DbChanged();
}

// The box calls the broker on the thread that owns its window: the request must still reach
// that window once the thread is back to handling messages, and the call must not hang.
TEST_F(Broker, DbChangedReachesTheBoxCallingFromItsOwnWindowThread) {
  std::vector<std::string> received;
  // The endpoint stands in for the box's main window, and the handler collects the text of each
  // WM_COPYDATA message.
  os::MessageEndpoint box("TMainForm", "米沃游戏盒", [&](const os::WindowMessage& m) -> int64_t {
    if (m.msg == os::WM_COPYDATA) received.push_back(channel::ReadCopyDataText(m.data));
    return 1;
  });
  ASSERT_TRUE(box.Valid());
  // The call returns before the message is handled, because the endpoint's messages are dispatched
  // only on this thread, in the loop below.
  EXPECT_EQ(Call("App.DbChanged", ""), (Json{{"result", true}}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (received.empty() && std::chrono::steady_clock::now() < deadline) {
    box.DispatchPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(received.size(), 1u);
  // The message carries only the api name, without the "App." prefix.
  EXPECT_EQ(Parse(received[0]), (Json{{"apiName", "DbChanged"}}));
}
