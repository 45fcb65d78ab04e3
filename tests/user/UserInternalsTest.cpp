/*
 * Tests the module's internals directly, without the export layer. The server clock runs one tick
 * thread that counts on from the last value set. The machine identifier is the MD5 hex of the
 * serial field and is cached only once it is not empty. ApplyAccountReply is fed replies of many
 * shapes, always from the same starting record. Thread counts come from /proc/self/task.
 */
#include <cstring>

// The module's record and services without the export layer: the server clock, the machine
// identifier and applying replies of every shape.
#include <filesystem>

#include <gtest/gtest.h>

#include "MachineId.h"
#include "ServerClock.h"
#include "TestMachineFacts.h"
#include "UserData.h"
#include "text/Utf.h"

namespace mvgb::user {
namespace {

size_t ThreadCount() {
  size_t n = 0;
  // Each entry of /proc/self/task is one thread of this process.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(ServerClockTest, OneTimerCountingFromTheLastValue) {
  EXPECT_EQ(GetServerTime(), 0);
  EXPECT_FALSE(ServerClockRunning());
  const size_t threads = ThreadCount();
  SetServerTime(1000);
  // The second set resets the counter without starting a second tick thread.
  SetServerTime(5000);
  EXPECT_TRUE(ServerClockRunning());
  EXPECT_EQ(ThreadCount(), threads + 1);  // one tick thread for both calls
  const int32_t now = GetServerTime();
  EXPECT_GE(now, 5000);
  // The upper bound leaves a small margin for ticks between the set and the read.
  EXPECT_LT(now, 5010);
  // The tick advances the counter (a generous wait for at least one tick).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (GetServerTime() == now && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(GetServerTime(), now);
  StopServerClock();
  EXPECT_FALSE(ServerClockRunning());
  // Once StopServerClock returns, the tick thread is gone.
  EXPECT_EQ(ThreadCount(), threads);
  // After a stop the counter keeps the value set.
  SetServerTime(-7);
  EXPECT_EQ(GetServerTime(), -7);
}

TEST(MachineIdTest, DigestOfTheSerialField) {
  MvUserTestSetMachine("                    ", 0);  // a drive whose serial is all spaces
  EXPECT_EQ(ReadDiskSerial().size(), 20u);
  EXPECT_EQ(GetMachineGUID(), "7BC1BE694E088FB0BD327C16548C09EF");  // MD5 of twenty spaces
  // An empty serial gives an empty identifier rather than the digest of nothing.
  MvUserTestSetMachine("", 0);
  EXPECT_EQ(GetMachineGUID(), "");
}

TEST(MachineIdTest, CacheKeepsOnlyNonEmptyIdentifiers) {
  TUserData data;
  MvUserTestSetMachine("", 0);
  EXPECT_EQ(data.MachineGUID(), "");
  MvUserTestSetMachine("                    ", 0);
  EXPECT_EQ(data.MachineGUID(), "7BC1BE694E088FB0BD327C16548C09EF");
  MvUserTestSetMachine("OTHER               ", 0);
  EXPECT_EQ(data.MachineGUID(), "7BC1BE694E088FB0BD327C16548C09EF");  // kept once found
  // The serial is cleared so that later tests start with none.
  MvUserTestSetMachine("", 0);
}

struct Figures {
  int32_t Uid;
  int Points;
  std::string UserSetting;
  std::string Reason;
};

Figures Read(const TUserData& data) {
  TUserInfo info;
  data.FillUserInfo(info);
  char16_t setting[260];
  // UserSetting is copied out bytewise because of the packed layout; the conversion stops at the
  // first zero.
  std::memcpy(setting, reinterpret_cast<const char*>(&info) + offsetof(TUserInfo, UserSetting), sizeof(setting));
  return {info.Uid, info.Points, text::Utf16ToUtf8(std::u16string_view(setting)), data.LastErrorReason()};
}

TEST(ApplyAccountReplyTest, RepliesOfEveryShape) {
  const std::string huge(20 * 1024 * 1024, 'x');
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Results follow the cases. A result of "yes", {} or [0] is accepted; "", 0 or false is not. A
  // Uid of 4294967298 (2^32 + 2) keeps 2, and "-12" gives -12. A Points value of 1e300 gives -1,
  // true gives 1, and [1] gives 0. Failures keep the figures. A failure without a reason clears
  // the reason, but only when the reply is a JSON object.
  const struct {
    std::string reply;
    bool ok;
    int32_t uid;
    int points;
    std::string setting;
    std::string reason;
  } cases[] = {
      // Start of every case: Uid 7, Points 70, UserSetting "pic", reason "old".
      {"", false, 7, 70, "pic", "old"},
      {"<html>502 Bad Gateway</html>", false, 7, 70, "pic", "old"},
      {"{\"result\":true", false, 7, 70, "pic", "old"},
      {nested(200000), false, 7, 70, "pic", "old"},  // nested too deep: not JSON
      {R"({"deep":)" + nested(200000) + R"(,"result":true,"Points":1,"reason":"x"})", false, 7, 70, "pic", "old"},
      {R"({"deep":)" + nested(255) + R"(,"result":true,"Points":71,"reason":"x"})", true, 7, 71, "pic", "old"},
      {nested(3), false, 7, 70, "pic", ""},  // an array: no members, so a failure without reason
      {"[{\"result\":true}]", false, 7, 70, "pic", ""},
      {"\"result\"", false, 7, 70, "pic", ""},
      {"{}", false, 7, 70, "pic", ""},
      {"{\"result\":false,\"reason\":\"" + huge + "\"}", false, 7, 70, "pic", huge},
      {"{\"result\":0,\"reason\":12}", false, 7, 70, "pic", "12"},
      {"{\"result\":\"\",\"Uid\":1}", false, 7, 70, "pic", ""},
      {"{\"result\":true}", true, 7, 70, "pic", "old"},
      {"{\"result\":true,\"Points\":71} trailing <b>text</b>", true, 7, 71, "pic", "old"},
      {"{\"result\":\"yes\",\"Uid\":\"abc\",\"Points\":[1],\"UserSetting\":5}", true, 0, 0, "5", "old"},
      {"{\"result\":{},\"Uid\":4294967298,\"Points\":1e300,\"UserSetting\":null}", true, 2, -1, "", "old"},
      {"{\"result\":[0],\"Uid\":\"-12\",\"Points\":true,\"UserSetting\":\"" + huge + "\"}", true, -12, 1,
       huge.substr(0, 259), "old"},
  };
  for (const auto& c : cases) {
    TUserData data;
    // The first reply sets the figures, and the refused second reply sets only the reason "old",
    // which gives every case the same start.
    ASSERT_TRUE(data.ApplyAccountReply(R"({"result":true,"Uid":7,"Points":70,"UserSetting":"pic"})"));
    ASSERT_FALSE(data.ApplyAccountReply(R"({"result":false,"reason":"old"})"));
    EXPECT_EQ(data.ApplyAccountReply(c.reply), c.ok) << c.reply.substr(0, 80);
    const Figures f = Read(data);
    EXPECT_EQ(f.Uid, c.uid) << c.reply.substr(0, 80);
    EXPECT_EQ(f.Points, c.points) << c.reply.substr(0, 80);
    EXPECT_EQ(f.UserSetting, c.setting) << c.reply.substr(0, 80);
    EXPECT_EQ(f.Reason, c.reason) << c.reply.substr(0, 80);
  }
}

}  // namespace
}  // namespace mvgb::user
