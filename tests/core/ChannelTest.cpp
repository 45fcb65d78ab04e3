// The sender's side of the page API channel and the reply area both sides share.
#include <gtest/gtest.h>

#include <set>

#include "FakeBoxProcess.h"
#include "ShareName.h"
#include "TestSupport.h"
#include "channel/MemoryShare.h"
#include "channel/PageApiChannel.h"
#include "platform/Ansi.h"

#include <unistd.h>

using namespace mvgb;
using channel::TMemoryShare;

namespace {

// A name of the reply-area form that no other test process will draw.
std::string PrivateAreaName(const char* tag) { return std::string("nixo-test.") + tag + "." + std::to_string(getpid()); }

TEST(ShareName, HasTheFormAndRange) {
  std::set<int> numbers;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = channel::NewShareName();
    const std::optional<int> number = test::ShareNumber(name);
    ASSERT_TRUE(number) << name;
    numbers.insert(*number);
  }
  // Drawn, not fixed: many different numbers come up.
  EXPECT_GT(numbers.size(), 50u);
}

TEST(ReplyArea, SenderAndBoxShareTheBytes) {
  const std::string name = PrivateAreaName("share");
  TMemoryShare sender(name, os::SharedMemory::Mode::CreateNew);
  ASSERT_TRUE(sender.Valid());
  EXPECT_EQ(sender.Size(), 10240u);
  EXPECT_EQ(sender.Read(10240), std::string(10240, '\0'));  // a new area is zero-filled
  {
    TMemoryShare box(name);  // the box's opening rule: the existing area is opened
    ASSERT_TRUE(box.Valid());
    EXPECT_TRUE(box.WriteText(R"({"result":true,"name":"游戏"})"));
  }
  // Written in the ANSI code page, read back as the same text.
  EXPECT_EQ(sender.Read(3), "{\"r");
  EXPECT_NE(sender.Read(10240).find(os::Utf8ToAnsi("游戏")), std::string::npos);
  EXPECT_EQ(sender.ReadText(), R"({"result":true,"name":"游戏"})");
  // A taken name cannot be created exclusively.
  EXPECT_FALSE(TMemoryShare(name, os::SharedMemory::Mode::CreateNew).Valid());
}

TEST(ReplyArea, WriteRules) {
  TMemoryShare area(PrivateAreaName("write"), os::SharedMemory::Mode::CreateNew);
  ASSERT_TRUE(area.Valid());
  const std::string big(20000, 'b');
  EXPECT_TRUE(area.Write(big.data(), big.size()));  // cut at the area size
  EXPECT_EQ(area.Read(100000), std::string(10240, 'b'));
  EXPECT_TRUE(area.Write(nullptr, 5));  // no data: nothing written, but the view exists
  EXPECT_TRUE(area.Write("x", 0));
  EXPECT_EQ(area.Read(2), "bb");
  EXPECT_TRUE(area.WriteText("short"));  // clears first: no tail of the old content
  EXPECT_EQ(area.ReadText(), "short");
  area.Clear();
  EXPECT_EQ(area.ReadText(), "");
}

TEST(CopyData, OddLastByteIsDropped) {
  std::vector<uint8_t> data;
  const std::u16string text = u"{\"apiName\":\"DbChanged\",\"x\":\"中\"}";
  for (char16_t c : text) {
    data.push_back(static_cast<uint8_t>(c & 0xFF));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  EXPECT_EQ(channel::ReadCopyDataText(data), "{\"apiName\":\"DbChanged\",\"x\":\"中\"}");
  data.push_back(0x41);
  EXPECT_EQ(channel::ReadCopyDataText(data), "{\"apiName\":\"DbChanged\",\"x\":\"中\"}");
  // 74 bytes are 37 code units.
  std::vector<uint8_t> spaces;
  for (int i = 0; i < 37; ++i) spaces.insert(spaces.end(), {0x20, 0x00});
  EXPECT_EQ(channel::ReadCopyDataText(spaces), std::string(37, ' '));
}

TEST(SendToBox, SendsOnlyTextsLongerThanTwoCharacters) {
  test::TFakeBox box;
  const std::optional<os::WindowHandle> window = channel::FindBoxWindow();
  ASSERT_TRUE(window);
  EXPECT_FALSE(channel::SendToBox(*window, ""));
  EXPECT_FALSE(channel::SendToBox(*window, "{}"));
  EXPECT_FALSE(channel::SendToBox(*window, "中文"));
  EXPECT_TRUE(channel::SendToBox(*window, "{ }"));
  EXPECT_TRUE(channel::SendToBox(*window, "游戏盒"));
  EXPECT_EQ(box.Requests(), (std::vector<std::string>{"{ }", "游戏盒"}));
  EXPECT_FALSE(channel::SendToBox(os::WindowHandle{test::WorldDir() + "/no-such-window"}, "{\"a\":1}"));
}

}  // namespace
