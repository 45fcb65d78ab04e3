// The box's side of the page API channel without the main window: reading WM_COPYDATA, the
// handler table, the replies and the reply area.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel/MemoryShare.h"
#include "channel/PageApiChannel.h"
#include "shell/pageapi/ApiHandlerFactory.h"
#include "shell/pageapi/PageApi.h"
#include "shell/pageapi/PageApiTarget.h"
#include "text/Json.h"

namespace mvgb::box {
namespace {

/// Records what the handlers asked of the main window.
struct TRecordingTarget : IPageApiTarget {
  struct TOpen {
    QString type;
    int kind;
    QString address, title;
  };
  std::vector<TOpen> opened;
  bool openResult = true;  // what the tabs answer: whether a tab opened or a host started
  int refreshes = 0;
  std::vector<QString> downloads;
  // Starts as an empty array, so a DownloadTask reply reads {"result":true,"array":[],"count":0}
  // until a test puts rows here.
  text::Json rows = text::Json::array();
  // Holds one OpenGameTab call; host is the sender value given to Dispatch, 4242 in the play-game
  // test.
  struct TGame {
    uint64_t window;
    QString title, address;
    int32_t host;
  };
  std::vector<TGame> gameTabs;
  // Each AttachGameWindow call as a (window, host) pair, in call order.
  std::vector<std::pair<uint64_t, int32_t>> attached;

  bool OpenGameTab(uint64_t window, const QString& title, const QString& address, int32_t host) override {
    gameTabs.push_back({window, title, address, host});
    return true;
  }
  bool AttachGameWindow(uint64_t window, int32_t host) override {
    attached.emplace_back(window, host);
    return true;
  }
  // Answers openResult, so a test can make the OpenTab handler's reply turn false without changing
  // the request.
  bool OpenTab(const QString& type, int kind, const QString& address, const QString& title) override {
    opened.push_back({type, kind, address, title});
    return openResult;
  }
  text::Json BuildDownloadInfoArray() override { return rows; }
  void DownloadFromUrl(const QString& url) override { downloads.push_back(url); }
  void RequestHomeRefresh() override { ++refreshes; }
  // The record texts ShowEditGame received, one per EditGame request.
  std::vector<QString> edits;
  void ShowEditGame(const QString& recordText) override { edits.push_back(recordText); }
};

// Lays out each UTF-16 unit low byte first, as the copied data arrives; for example u'{' (0x007B)
// gives the bytes 0x7B then 0x00.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// Gives a null Json when the reply text does not parse, so the expectations that follow fail on a
// mismatch.
text::Json Reply(const std::string& text) {
  auto parsed = text::ParseJson(text);
  return parsed ? *parsed : text::Json();
}

// Only the Download rows name the downloads count; it defaults to 0 for the rest, as unknown
// names, a missing or non-string apiName, non-JSON and a non-object must change nothing.
TEST(PageApiTest, NamesPickTheirHandlersWithoutRegardToCase) {
  const struct {
    const char* request;
    int opens;
    int refreshes;
    int downloads = 0;
  } cases[] = {
      {R"({"apiName":"Download","url":"mvgb://MXxhfGh0dHA6Ly9h"})", 0, 0, 1},
      {R"({"apiName":"DOWNLOAD"})", 0, 0, 1},
      {R"({"apiName":"OpenTab","url":"http://a/","title":"A","type":"Web","tabId":3})", 1, 0},
      {R"({"apiName":"opentab","url":"http://a/"})", 1, 0},
      {R"({"apiName":"OPENTAB","tabId":"4"})", 1, 0},
      {R"({"apiName":"DbChanged"})", 0, 1},
      {R"({"apiName":"dbchanged"})", 0, 1},
      {R"({"apiName":"NoSuchApi","url":"http://a/"})", 0, 0},
      {R"({"url":"http://a/"})", 0, 0},
      {R"({"apiName":5})", 0, 0},
      {R"(not json)", 0, 0},
      {R"(["OpenTab"])", 0, 0},
      {R"({"apiName":"OpenTab")", 0, 0},
  };
  // A new target for each case keeps one request's counts out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    TRecordingTarget target;
    TPageApi::Dispatch(c.request, target);
    EXPECT_EQ(static_cast<int>(target.opened.size()), c.opens);
    EXPECT_EQ(target.refreshes, c.refreshes);
    EXPECT_EQ(static_cast<int>(target.downloads.size()), c.downloads);
  }
}

TEST(PageApiTest, PlayGameRequestsPassTheWindowTitleAddressAndSender) {
  TRecordingTarget target;
  // The third argument is the sender; it reaches OpenGameTab and AttachGameWindow as host.
  TPageApi::Dispatch(R"({"apiName":"PlayGame.Info","hwnd":4194311,"title":"贪吃蛇","url":"http://a/snake"})", target,
                     4242);
  // The embed request carries only the window id, and its name is matched regardless of case like
  // the others.
  TPageApi::Dispatch(R"({"apiName":"playgame.embed","hwnd":4194311})", target, 4242);
  ASSERT_EQ(target.gameTabs.size(), 1u);
  EXPECT_EQ(target.gameTabs[0].window, 4194311u);
  EXPECT_EQ(target.gameTabs[0].title, QString::fromUtf8("贪吃蛇"));
  EXPECT_EQ(target.gameTabs[0].address, "http://a/snake");
  EXPECT_EQ(target.gameTabs[0].host, 4242);
  EXPECT_EQ(target.attached, (std::vector<std::pair<uint64_t, int32_t>>{{4194311u, 4242}}));
  EXPECT_TRUE(target.opened.empty());
  // A window id that is missing or no X11 id reads as 0, which names no window.
  for (const char* hwnd : {"", R"(,"hwnd":-5)", R"(,"hwnd":"12")", R"(,"hwnd":4294967296)", R"(,"hwnd":1.5)"}) {
    SCOPED_TRACE(hwnd);
    TRecordingTarget other;
    // The prefix has no closing brace, so each case appends its member and then "}".
    TPageApi::Dispatch(std::string(R"({"apiName":"PlayGame.Embed")") + hwnd + "}", other);
    ASSERT_EQ(other.attached.size(), 1u);
    EXPECT_EQ(other.attached[0].first, 0u);
  }
}

// Three requests: every member given, tabId as a string with no url, and url with no tabId.
TEST(PageApiTest, OpenTabPassesItsMembersAndDefaults) {
  TRecordingTarget target;
  TPageApi::Dispatch(R"({"apiName":"OpenTab","url":"http://a/b","title":"标题","type":"FlashGame","tabId":7})",
                     target);
  TPageApi::Dispatch(R"({"apiName":"OpenTab","tabId":"12"})", target);
  TPageApi::Dispatch(R"({"apiName":"OpenTab","url":"http://c/"})", target);
  ASSERT_EQ(target.opened.size(), 3u);
  EXPECT_EQ(target.opened[0].type, "FlashGame");
  EXPECT_EQ(target.opened[0].kind, 7);
  EXPECT_EQ(target.opened[0].address, "http://a/b");
  EXPECT_EQ(target.opened[0].title, QString::fromUtf8("标题"));
  // A numeric string is accepted as the kind.
  EXPECT_EQ(target.opened[1].kind, 12);  // a page's text number
  EXPECT_EQ(target.opened[1].address, "");
  // With no tabId the kind is 0.
  EXPECT_EQ(target.opened[2].kind, 0);  // no tabId: found by address
}

TEST(PageApiTest, TabIdsThatHoldNoWholeKindOpenNothing) {
  const struct {
    const char* tabId;
    std::optional<int> kind;  // the kind opened; none: nothing opened
  } cases[] = {
      {"3", 3},
      {R"("12")", 12},
      {"-2", -2},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"4294967299", std::nullopt},  // would otherwise land on kind 3
      {"9223372036854775808", std::nullopt},
      {"1e300", std::nullopt},
      {"-1e300", std::nullopt},
      {"1.5", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {R"("9 OR 1=1")", std::nullopt},
      {R"("")", std::nullopt},
      {"[3]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tabId);
    TRecordingTarget target;
    // Each tabId is spliced into the raw text, so strings, arrays, booleans and null reach the
    // handler as well as numbers.
    const std::string request = std::string(R"({"apiName":"OpenTab","url":"http://a/","tabId":)") + c.tabId + "}";
    auto handler = TApiHandlerFactory::CreateHandler(request, target);
    ASSERT_TRUE(handler);
    // The reply's result is true exactly when a kind was opened, so a rejected tabId answers
    // false.
    EXPECT_EQ(Reply(handler->Execute())["result"], c.kind.has_value());
    ASSERT_LE(target.opened.size(), 1u);
    EXPECT_EQ(target.opened.empty() ? std::nullopt : std::optional<int>(target.opened[0].kind), c.kind);
  }
}

// The limit lies between 255 and 256 arrays nested inside the request object; beyond it the whole
// request counts as not JSON, whatever members follow.
TEST(PageApiTest, RequestsNestedTooDeepAreNotJson) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const struct {
    std::string request;
    int opens;
  } cases[] = {
      {R"({"apiName":"OpenTab","deep":)" + nested(100000) + R"(,"url":"http://a/"})", 0},
      {R"({"apiName":"OpenTab","deep":)" + nested(256) + R"(,"url":"http://a/"})", 0},
      {R"({"apiName":"OpenTab","deep":)" + nested(255) + R"(,"url":"http://a/"})", 1},
      {nested(1000000), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    TRecordingTarget target;
    TPageApi::Dispatch(c.request, target);
    EXPECT_EQ(static_cast<int>(target.opened.size()), c.opens);
    // The factory gives no handler in exactly the cases Dispatch opens nothing, so both reject
    // deep nesting the same way.
    EXPECT_EQ(TApiHandlerFactory::CreateHandler(c.request, target) != nullptr, c.opens == 1);
  }
}

TEST(PageApiTest, EditGameHandsOnTheWholeRequest) {
  TRecordingTarget target;
  const std::string request =
      R"({"apiName":"EditGame","type":"ExeGame","id":7,"name":"旧名","fullFileName":"/g/a.exe","extra":[1]})";
  auto handler = TApiHandlerFactory::CreateHandler(request, target);
  ASSERT_TRUE(handler);
  EXPECT_EQ(Reply(handler->Execute())["result"], true);
  ASSERT_EQ(target.edits.size(), 1u);
  // Compact JSON text was written back byte for byte, extra members included.
  EXPECT_EQ(target.edits[0].toStdString(), request);  // compact already: written back the same
  // A lowercase name with no other members still reaches ShowEditGame.
  TPageApi::Dispatch(R"({"apiName":"editgame"})", target);
  EXPECT_EQ(target.edits.size(), 2u);
}

TEST(PageApiTest, RepliesOfTheHandlers) {
  TRecordingTarget target;
  // An unknown name in a JSON object still gets a handler; it answers the invalid-API error 201.
  auto unknown = TApiHandlerFactory::CreateHandler(R"({"apiName":"Nope"})", target);
  ASSERT_TRUE(unknown);
  const text::Json invalid = Reply(unknown->Execute());
  EXPECT_EQ(invalid["result"], false);
  EXPECT_EQ(invalid["errCode"], 201);
  EXPECT_EQ(invalid["errMsg"], "无效的API");
  auto open = TApiHandlerFactory::CreateHandler(R"({"apiName":"OpenTab"})", target);
  EXPECT_EQ(Reply(open->Execute())["result"], true);
  // Nothing opened and no host started (no host program, a command line too long): false.
  target.openResult = false;
  // The reply's result follows what the target's OpenTab answers.
  EXPECT_EQ(Reply(open->Execute())["result"], false);
  target.openResult = true;
  // Text that is not a JSON object, such as "42", gets no handler at all.
  EXPECT_EQ(TApiHandlerFactory::CreateHandler("42", target), nullptr);
  auto named = TApiHandlerFactory::CreateHandler(R"({"apiName":"DownloadTask","shareName":"nixo.7"})", target);
  // shareName is read from the request as given; without it the name is empty.
  EXPECT_EQ(named->GetShareName(), "nixo.7");
  EXPECT_EQ(TApiHandlerFactory::CreateHandler(R"({"apiName":"DownloadTask"})", target)->GetShareName(), "");
}

TEST(PageApiTest, DownloadTaskWritesItsReplyIntoTheArea) {
  // The sender's side: the area exists before the request names it.
  std::unique_ptr<channel::TMemoryShare> area = channel::CreateReplyArea();
  ASSERT_TRUE(area);
  TRecordingTarget target;
  // The reply goes into the named area, not into the return of Dispatch.
  TPageApi::Dispatch(R"({"apiName":"DownloadTask","shareName":")" + area->Name() + R"("})", target);
  EXPECT_EQ(Reply(area->ReadText()), text::Json::parse(R"({"result":true,"array":[],"count":0})"));

  // The second request writes over the first reply in the same area.
  target.rows = text::Json::parse(R"([{"id":5,"state":2,"fileSize":100,"recvSize":50,"percent":50.0,"speed":7},
                                      {"id":9,"state":11}])");
  TPageApi::Dispatch(R"({"apiName":"downloadtask","shareName":")" + area->Name() + R"("})", target);
  const text::Json reply = Reply(area->ReadText());
  // count is the number of rows, 2 here, and array holds the rows as given.
  EXPECT_EQ(reply["count"], 2);
  EXPECT_EQ(reply["array"], target.rows);
  EXPECT_EQ(reply["result"], true);
}

TEST(PageApiTest, CopyDataIsReadAsHalfItsByteCountInUnits) {
  const std::u16string request = u"{\"apiName\":\"OpenTab\",\"url\":\"ab\"}";
  // Spaces pad the 32-unit request to 37 units, 74 bytes, and the JSON still ends at the closing
  // brace.
  const std::u16string padded = request + std::u16string(37 - request.size(), u' ');  // 74 bytes
  // 32 units, so whole is 64 bytes.
  const size_t whole = request.size() * 2;
  const struct {
    size_t bytes;
    int opens;
  } cases[] = {{74, 1}, {75, 1}, {whole, 1}, {whole - 1, 0}, {whole - 2, 0}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> bytes = Utf16Bytes(padded);
    // With this byte the buffer holds 75 bytes; the 75-byte case shows that the odd byte is left
    // out.
    bytes.push_back('}');  // an odd byte beyond the text: dropped
    // Cuts the buffer to the case's byte count before it is read.
    bytes.resize(c.bytes);
    TRecordingTarget target;
    TPageApi::Dispatch(channel::ReadCopyDataText(bytes), target);
    EXPECT_EQ(static_cast<int>(target.opened.size()), c.opens);
    if (c.opens) {
      EXPECT_EQ(target.opened[0].address, "ab");
    }
  }
}

}  // namespace
}  // namespace mvgb::box
