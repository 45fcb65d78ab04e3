// The sender's side of the page API channel and the reply area both sides share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "FakeBoxProcess.h"
#include "ShareName.h"
#include "TestSupport.h"
#include "channel/MemoryShare.h"
#include "channel/PageApiChannel.h"
#include "channel/ReplyAreaPool.h"
#include "platform/Ansi.h"
#include "text/Utf.h"

#include <sys/wait.h>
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

// The sender reads the text up to the last non-zero byte; the result is that of converting and
// trimming the whole area.
TEST(ReplyArea, ReadTextIgnoresOnlyTheZeroFill) {
  TMemoryShare area(PrivateAreaName("read"), os::SharedMemory::Mode::CreateNew);
  ASSERT_TRUE(area.Valid());
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"{\"count\":0}", "{\"count\":0}"},
      {std::string("ab\0\0cd", 6), std::string("ab\0\0cd", 6)},  // zero bytes inside stay
      {"\xD3\xCE\xCF\xB7", "游戏"},
      {"ok\xC3", "ok\xEF\xBF\xBD"},  // a lead byte cut off by the fill
      {" \t{}\r\n", "{}"},
      {std::string(10239, '\0') + "z", "z"},
      {std::string(10240, 'x'), std::string(10240, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    area.Clear();
    ASSERT_TRUE(area.Write(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(area.ReadText(), c.text);
    EXPECT_EQ(area.ReadText(), text::TrimControl(os::AnsiToUtf8(area.Read(10240))));
  }
}

// A process keeps its reply areas: the next request gets the same name, cleared, and an area is
// lent to one caller at a time. A child made by fork draws names of its own and leaves the
// parent's area alone.
TEST(ReplyAreaPool, ReusedAreasAreClearedAndStayWithTheirProcess) {
  std::string name;
  {
    channel::TLentReplyArea area = channel::LendReplyArea();
    ASSERT_TRUE(area);
    name = area->Name();
    EXPECT_TRUE(test::ShareNumber(name)) << name;
    ASSERT_TRUE(channel::WriteReplyArea(name, std::string(3000, 'L')));
    EXPECT_EQ(area->ReadText(), std::string(3000, 'L'));
  }
  {
    channel::TLentReplyArea again = channel::LendReplyArea();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Name(), name);
    EXPECT_EQ(again->ReadText(), "");  // nothing of the previous reply
    ASSERT_TRUE(channel::WriteReplyArea(name, "short"));
    EXPECT_EQ(again->ReadText(), "short");
    channel::TLentReplyArea other = channel::LendReplyArea();
    ASSERT_TRUE(other);
    EXPECT_NE(other->Name(), name);
  }
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<TMemoryShare> own(channel::LendReplyArea().release());
    const std::string drawn = own ? own->Name() : "";
    own.reset();  // released: its name goes
    const bool told = write(pipeFds[1], drawn.data(), drawn.size()) == static_cast<ssize_t>(drawn.size());
    _exit(told ? 0 : 1);
  }
  close(pipeFds[1]);
  char drawn[32] = {};
  const ssize_t n = read(pipeFds[0], drawn, sizeof drawn - 1);
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(test::ShareNumber(drawn)) << drawn;
  EXPECT_NE(std::string(drawn), name);
  // The parent's area is still its own, under its name.
  channel::TLentReplyArea after = channel::LendReplyArea();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Name(), name);
  ASSERT_TRUE(channel::WriteReplyArea(name, "after the child"));
  EXPECT_EQ(after->ReadText(), "after the child");
}

// Names are scoped by the runtime folder: a kept area is lent again only under the folder it was
// made in, so the box of the folder in use always finds it.
TEST(ReplyAreaPool, AreasFollowTheRuntimeFolder) {
  const std::string home = std::getenv("XDG_RUNTIME_DIR");
  const std::string other = test::NewTempDir("runtime");
  for (const std::string& folder : {home, other, home}) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", folder.c_str(), 1), 0);
    channel::TLentReplyArea area = channel::LendReplyArea();
    ASSERT_TRUE(area);
    ASSERT_TRUE(channel::WriteReplyArea(area->Name(), "found"));
    EXPECT_EQ(area->ReadText(), "found");
  }
  ASSERT_EQ(setenv("XDG_RUNTIME_DIR", home.c_str(), 1), 0);
}

// The box side keeps its view of an area between requests, but follows the name when the area is
// removed and made again, and writes into an area of its own when the name has none.
TEST(ReplyArea, BoxSideFollowsANameMadeAgain) {
  const std::string name = PrivateAreaName("again");
  {
    TMemoryShare first(name, os::SharedMemory::Mode::CreateNew);
    ASSERT_TRUE(first.Valid());
    EXPECT_TRUE(channel::WriteReplyArea(name, "one"));
    EXPECT_EQ(first.ReadText(), "one");
    EXPECT_TRUE(channel::WriteReplyArea(name, "uno"));
    EXPECT_EQ(first.ReadText(), "uno");
  }
  {
    TMemoryShare second(name, os::SharedMemory::Mode::CreateNew);
    ASSERT_TRUE(second.Valid());
    EXPECT_EQ(second.ReadText(), "");
    EXPECT_TRUE(channel::WriteReplyArea(name, "two"));
    EXPECT_EQ(second.ReadText(), "two");
  }
  EXPECT_TRUE(channel::WriteReplyArea(name, "three"));
  TMemoryShare fresh(name, os::SharedMemory::Mode::CreateNew);  // the name was free again
  ASSERT_TRUE(fresh.Valid());
  EXPECT_EQ(fresh.ReadText(), "");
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
