// The core module loaded as any host loads it, talking to a fake box in another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FakeBoxProcess.h"
#include "ShareName.h"
#include "SymbolTable.h"
#include "TestSupport.h"
#include "channel/MemoryShare.h"
#include "contracts/ModuleExports.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "text/Json.h"
#include "text/Utf.h"

using namespace mvgb;
using mvgb::test::TFakeBox;

namespace {

// Wraps the core module as a host would use it. The constructor loads libMvCore.so and looks up
// its two exports. Call converts the UTF-8 argument to UTF-16, calls CallApi, copies the returned
// UTF-16 text back to UTF-8 and then hands the buffer to FreeString. CallJson parses that text for
// tests that compare structured replies.
class Core {
 public:
  // Either lookup may leave its pointer null; Bound reports that, and the fixture's SetUp asserts
  // on it before any call goes through these pointers.
  Core() : FLibrary(test::ProgramDir() + "libMvCore.so") {
    FCallApi = FLibrary.Function<CallApiFn>("CallApi");
    FFreeString = FLibrary.Function<FreeStringFn>("FreeString");
  }
  bool Bound() const { return FCallApi && FFreeString; }
  /// The raw reply text (UTF-8) of CallApi.
  std::string Call(const std::u16string& name, const std::string& argument = "") const {
    const std::u16string arg = text::Utf8ToUtf16(argument);
    // Both strings passed here are null-terminated char16_t buffers owned by this frame, so they
    // stay alive for the whole call.
    char16_t* reply = FCallApi(name.c_str(), arg.c_str());
    // A null reply is a test failure, and the method returns empty text instead of reading through
    // the pointer.
    EXPECT_NE(reply, nullptr);
    if (!reply) return {};
    // The reply must be null-terminated, because its length comes from scanning to the first zero
    // unit; the copy is made before FreeString so nothing reads the buffer after it is released.
    std::string out = text::Utf16ToUtf8({reply, text::Utf16Length(reply)});
    FFreeString(reply);
    return out;
  }
  // A reply that does not parse, or that is not a JSON object, is reported with its raw text, and
  // a default Json is returned so the caller's comparisons fail instead of dereferencing an empty
  // optional.
  text::Json CallJson(const std::u16string& name, const std::string& argument = "") const {
    const std::string reply = Call(name, argument);
    std::optional<text::Json> parsed = text::ParseJson(reply);
    EXPECT_TRUE(parsed && parsed->is_object()) << reply;
    return parsed ? *parsed : text::Json();
  }
  // The raw pointers let tests pass null names or arguments and free null, which Call cannot
  // express.
  CallApiFn RawCallApi() const { return FCallApi; }
  FreeStringFn RawFreeString() const { return FFreeString; }

 private:
  os::Library FLibrary;
  CallApiFn FCallApi = nullptr;
  FreeStringFn FFreeString = nullptr;
};

// A function-local static, so the library is loaded once and shared by every test in the process,
// including children made by fork.
const Core& TheCore() {
  static const Core core;
  return core;
}

class CoreTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TheCore().Bound()); }
  const Core& core = TheCore();
};

// Anything else the module makes visible, or a missing export, changes this set and fails the
// test.
TEST_F(CoreTest, ExportsExactlyCallApiAndFreeString) {
  EXPECT_EQ(test::DefinedDynamicSymbols(test::ProgramDir() + "libMvCore.so"),
            (std::set<std::string>{"CallApi", "FreeString"}));
}

TEST_F(CoreTest, VersionInAnyLetterCase) {
  // Each spelling must give exactly the first reply, so the API name is matched without regard to
  // letter case; the argument "ignored" later shows the argument plays no part.
  const std::string first = core.Call(u"Version");
  for (const char16_t* name : {u"Version", u"version", u"VERSION", u"vErSiOn"})
    EXPECT_EQ(core.Call(name), first) << text::Utf16ToUtf8(name);
  const text::Json reply = core.CallJson(u"Version", "ignored");
  EXPECT_EQ(reply, text::Json::parse(R"({"result":true,"versionNumber":201306251,"version":"5.2.0"})"));
}

TEST_F(CoreTest, EnvironmentReportsProgramAndCreatesDataFolder) {
  const std::string dataDir = os::RoamingAppDataDir() + "/Ordavo/MvGameBox/";
  // The vendor folder is removed first, so the folder checked below can only exist if the call
  // created it.
  std::filesystem::remove_all(os::RoamingAppDataDir() + "/Ordavo");
  const text::Json reply = core.CallJson(u"ENVIRONMENT");
  const std::string programDir = std::filesystem::canonical(test::ProgramDir()).string() + "/";
  EXPECT_EQ(reply["result"], true);
  EXPECT_EQ(reply["fullFileName"], programDir + "MvGameBox");
  EXPECT_EQ(reply["enName"], "MvGameBox");
  EXPECT_EQ(reply["registryPath"], "SOFTWARE\\Ordavo\\MvGameBox");
  EXPECT_EQ(reply["roamingDirectory"], dataDir);
  EXPECT_TRUE(os::DirectoryExists(dataDir));
  // Only the permission bits are compared, and they must be owner read, write and execute with
  // nothing for group or others.
  EXPECT_EQ(std::filesystem::status(dataDir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(CoreTest, UnknownNamesGiveErrCode1) {
  // A 100000-unit name is also rejected as unknown, with the same error as an empty name.
  const std::u16string longName(100000, u'x');
  for (const std::u16string& name : {std::u16string(), std::u16string(u"nope"), std::u16string(u"Version2"),
                                     std::u16string(u"Download.Task"), std::u16string(u"游戏"), longName}) {
    const text::Json reply = core.CallJson(name, "{}");
    EXPECT_EQ(reply, text::Json::parse(R"({"result":false,"errCode":1,"errMsg":"无效的API名称"})"));
  }
  // Null arguments are empty texts; FreeString ignores null.
  char16_t* reply = core.RawCallApi()(nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  EXPECT_NE(std::u16string_view(reply).find(u"\"errCode\":1"), std::u16string_view::npos);
  core.RawFreeString()(reply);
  core.RawFreeString()(nullptr);
}

TEST_F(CoreTest, ForwardingWithoutBoxGivesErrCode100) {
  for (const char16_t* name : {u"Download", u"OpenTab", u"EditGame", u"DbChanged", u"DownloadTask", u"opentab"}) {
    const std::string raw = core.Call(name, R"({"url":"mvgb://x"})");
    EXPECT_NE(raw.find("\\u7a0b\\u5e8f\\u672a\\u8fd0\\u884c"), std::string::npos) << raw;  // escaped
    EXPECT_EQ(text::ParseJson(raw).value(),
              text::Json::parse(R"({"result":false,"errCode":100,"errMsg":"程序未运行"})"));
  }
}

// One forwarding call: the API spelling passed, its argument, the expected result flag, and the
// request the box should receive.
struct ForwardCase {
  std::u16string api;
  std::string argument;
  bool result;
  std::string expectedRequest;  // empty: nothing reaches the box
};

TEST_F(CoreTest, ForwardingApisHandTheRequestToTheBox) {
  // These cases show that the argument must parse as one whole JSON object. apiName is set to the
  // canonical spelling whether it was absent, lower-case or different. DbChanged is forwarded with
  // only apiName even when its argument is garbage. Nesting 100 deep is forwarded, while a million
  // deep is refused.
  const std::vector<ForwardCase> cases = {
      {u"OpenTab", R"({"title":"t","url":"http://a/b","type":"web","tabId":3})", true,
       R"({"title":"t","url":"http://a/b","type":"web","tabId":3,"apiName":"OpenTab"})"},
      {u"opentab", R"({"url":"u"})", true, R"({"url":"u","apiName":"OpenTab"})"},
      {u"OpenTab", R"({"apiName":"DbChanged","url":"u"})", true, R"({"apiName":"OpenTab","url":"u"})"},
      {u"OpenTab", "not json", false, ""},
      {u"OpenTab", R"({"url":"u"} trailing)", false, ""},
      {u"Download", "[1,2]", false, ""},
      {u"Download", "", false, ""},
      {u"Download", R"({"url":"mvgb://MXzmuLjmiI98aHR0cDovL3g="})", true,
       R"({"url":"mvgb://MXzmuLjmiI98aHR0cDovL3g=","apiName":"Download"})"},
      {u"EDITGAME", R"({"type":"ExeGame","id":7,"name":"仙剑奇侠传","gameDirectory":"C:\\G"})", true,
       R"({"type":"ExeGame","id":7,"name":"仙剑奇侠传","gameDirectory":"C:\\G","apiName":"EditGame"})"},
      {u"EditGame", "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}", true,
       "{\"a\":" + std::string(100, '[') + std::string(100, ']') + ",\"apiName\":\"EditGame\"}"},
      {u"EditGame", "{\"a\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}", false, ""},
      {u"DbChanged", "garbage", true, R"({"apiName":"DbChanged"})"},
      {u"dbchanged", R"({"apiName":"OpenTab","x":1})", true, R"({"apiName":"DbChanged"})"},
  };
  TFakeBox box;
  for (const ForwardCase& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.api) + " " + c.argument.substr(0, 60));
    // Requests pile up in one box across cases, so each case checks only the growth from this
    // count.
    const size_t before = box.Requests().size();
    const text::Json reply = core.CallJson(c.api, c.argument);
    // The reply holds only the result flag, with no error code or message.
    EXPECT_EQ(reply, text::Json({{"result", c.result}}));  // nothing else in the reply
    const std::vector<std::string> requests = box.Requests();
    if (c.expectedRequest.empty()) {
      EXPECT_EQ(requests.size(), before);
    } else {
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(text::ParseJson(requests.back()).value(), text::Json::parse(c.expectedRequest));
    }
  }
}

TEST_F(CoreTest, DownloadTaskReturnsTheBoxReplyUnchanged) {
  const std::string replyFile = test::NewTempDir("reply") + "/reply.json";
  const std::string boxReply =
      R"({"result":true,"array":[{"id":1,"state":3,"fileSize":1048576,"recvSize":524288,"percent":50.5,)"
      R"("speed":12},{"id":2,"state":11}],"count":2,"note":"下载中"})";
  // The box replies with the file's contents, and the whitespace placed around them here must not
  // appear in the text CallApi returns.
  test::WriteFile(replyFile, "\n " + boxReply + " \t\n");
  TFakeBox box("file:" + replyFile);
  EXPECT_EQ(core.Call(u"downloadtask", "ignored"), boxReply);
  const std::vector<text::Json> requests = box.RequestObjects();
  ASSERT_EQ(requests.size(), 1u);
  // The request holds exactly two members, apiName and the reply-area name, and the area name has
  // the drawn form.
  EXPECT_EQ(requests[0].size(), 2u);
  EXPECT_EQ(requests[0]["apiName"], "DownloadTask");
  const std::string name = requests[0]["shareName"];
  EXPECT_TRUE(test::ShareNumber(name)) << name;
}

TEST_F(CoreTest, DownloadTaskReplyIsCutAtTheAreaSize) {
  const std::string dir = test::NewTempDir("reply");
  struct Case {
    size_t length;
    size_t expected;
  };
  // The 22-byte prefix is padded with p up to the total length, so for 10241 there are 10219 pads,
  // and the result is cut to the first 10240 bytes. The text is never valid JSON, so the reply is
  // passed on as written, not parsed.
  for (const Case c : {Case{10239, 10239}, Case{10240, 10240}, Case{10241, 10240}, Case{50000, 10240}}) {
    std::string reply = "{\"result\":true,\"pad\":\"";
    reply += std::string(c.length - reply.size(), 'p');
    test::WriteFile(dir + "/reply.json", reply);
    TFakeBox box("file:" + dir + "/reply.json");
    EXPECT_EQ(core.Call(u"DownloadTask"), reply.substr(0, c.expected)) << c.length;
  }
}

TEST_F(CoreTest, DownloadTaskWithNothingWrittenGivesEmptyText) {
  // When the box writes nothing, the request is still sent once and the reply is empty text, not a
  // failure object.
  TFakeBox box("none");
  EXPECT_EQ(core.Call(u"DownloadTask"), "");
  EXPECT_EQ(box.Requests().size(), 1u);
}

// Names held by a live process are never used; names a dead process left behind are taken back.
TEST_F(CoreTest, DownloadTaskDrawsOnlyFreeNames) {
  TFakeBox box;
  // Areas this process keeps from earlier requests hold their names too.
  int keptHere = 0;
  // Names this process still holds from earlier tests fail exclusive creation, so they are counted
  // and left out of the holder's expected total.
  for (int n = 0; n < 100; ++n)
    if (!channel::TMemoryShare("nixo." + std::to_string(n), os::SharedMemory::Mode::CreateNew).Valid()) ++keptHere;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {  // holds every other reply-area name until it is killed
    std::vector<std::unique_ptr<channel::TMemoryShare>> areas;
    for (int n = 0; n < 100; ++n)
      areas.push_back(std::make_unique<channel::TMemoryShare>("nixo." + std::to_string(n),
                                                              os::SharedMemory::Mode::CreateNew));
    // At most 100 areas, so the count fits in one char.
    const char held = static_cast<char>(std::count_if(areas.begin(), areas.end(), [](const auto& a) { return a->Valid(); }));
    if (write(ready[1], &held, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  // Between this process and the holder, every name from nixo.0 to nixo.99 is now taken.
  EXPECT_EQ(held, 100 - keptHere);
  // Every name taken: a bounded number of draws, then a failure reply; nothing is sent. Asked by a
  // child process, which cannot use the areas this one keeps.
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  // A fresh child owns no kept areas, so it can only draw new names, and all of them are taken.
  const pid_t asker = fork();
  ASSERT_GE(asker, 0);
  if (asker == 0) {
    const std::string reply = core.Call(u"DownloadTask");
    _exit(write(answer[1], reply.data(), reply.size()) == static_cast<ssize_t>(reply.size()) ? 0 : 1);
  }
  close(answer[1]);
  char reply[256] = {};
  const ssize_t length = read(answer[0], reply, sizeof reply - 1);
  close(answer[0]);
  ASSERT_EQ(waitpid(asker, nullptr, 0), asker);
  ASSERT_GT(length, 0);
  // Running out of names gives exactly {"result":false}, and the empty request list shows the box
  // was never asked.
  EXPECT_EQ(text::ParseJson(reply), text::Json({{"result", false}}));
  EXPECT_TRUE(box.Requests().empty());
  // Once the holder is killed its names are no longer held by a live process, and the parent's
  // next call must succeed and reach the box once.
  kill(holder, SIGKILL);
  ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
  const std::optional<text::Json> parsed = text::ParseJson(core.Call(u"DownloadTask"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["result"], true);
  EXPECT_EQ(box.Requests().size(), 1u);
}

// Simultaneous callers never share a reply area: each gets the reply the box wrote for its own
// request, and areas are released (more calls than there are names all succeed).
TEST_F(CoreTest, ConcurrentDownloadTaskCallersGetTheirOwnReplies) {
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 20;
  // In echo mode each reply carries a seq and the area name, as the checks below read them.
  TFakeBox box("echo", 2);
  std::vector<std::vector<std::string>> replies(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) replies[t].push_back(core.Call(u"DownloadTask"));
    });
  for (std::thread& thread : threads) thread.join();

  const std::vector<text::Json> requests = box.RequestObjects();
  // 8 threads each making 20 calls must give 160 requests, one per call.
  ASSERT_EQ(requests.size(), static_cast<size_t>(kThreads * kCallsPerThread));
  std::set<int64_t> seen;
  for (const auto& perThread : replies)
    for (const std::string& reply : perThread) {
      const std::optional<text::Json> parsed = text::ParseJson(reply);
      ASSERT_TRUE(parsed) << "reply: '" << reply << "'";
      // seq runs from 1 to 160 and indexes the requests in the order the box received them, which
      // ties each reply to its request.
      const int64_t seq = text::JsonInt(*parsed, "seq");
      ASSERT_GE(seq, 1);
      ASSERT_LE(seq, kThreads * kCallsPerThread);
      // A seq seen twice means two callers read the same reply, which would mean they shared an
      // area.
      EXPECT_TRUE(seen.insert(seq).second) << "two callers read reply " << seq;
      // The reply is the one written for the request that named this area.
      EXPECT_EQ((*parsed)["shareName"], requests[static_cast<size_t>(seq - 1)]["shareName"]);
    }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kCallsPerThread));
}

}  // namespace
