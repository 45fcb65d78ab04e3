// The game host PlayGame: the argument the box gives it (DES under the game host key, checked
// against nettle's DES computed here), its refusal of bad arguments (exit code 2 with a message),
// and, under an X display, its announcement to the box: "PlayGame.Info" with its window id, title
// and address, then "PlayGame.Embed"; the window manager's close request ends it with 0.
#include <nettle/des.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "FakeBoxProcess.h"
#include "TestSupport.h"
#include "account/DesEncrypt.h"
#include "account/GameHostArgument.h"
#include "platform/Ansi.h"
#include "platform/Process.h"
#include "text/Json.h"

namespace mvgb {
namespace {

/// Polls an observable condition (a file, a process state) until it holds or 30 s have passed.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

/// DES-ECB of the zero-padded bytes under the zero-padded key, upper-case hex: computed with
/// nettle directly, apart from the code under test.
std::string NettleDesHex(const std::string& text, const std::string& key) {
  uint8_t keyBytes[8] = {};
  std::memcpy(keyBytes, key.data(), std::min<size_t>(8, key.size()));
  des_ctx ctx;
  des_set_key(&ctx, keyBytes);
  std::vector<uint8_t> data((text.size() + 7) / 8 * 8, 0);
  std::memcpy(data.data(), text.data(), text.size());
  des_encrypt(&ctx, data.size(), data.data(), data.data());
  std::string hex;
  char digits[3];
  for (uint8_t b : data) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    hex += digits;
  }
  return hex;
}

std::string PlayGame() { return test::ProgramDir() + "PlayGame"; }

/// The host's deployment settings: a Deploy.ini with this key, named by MVGB_DEPLOY_INI (the
/// started hosts inherit it).
void UseGameHostKey(const std::string& key) {
  const std::string ini = test::NewTempDir("deploy") + "/Deploy.ini";
  test::WriteFile(ini, "[Keys]\nGameHostKey=" + key + "\n");
  ::setenv("MVGB_DEPLOY_INI", ini.c_str(), 1);
}

TEST(GameHostArgumentTest, DesEncryptHexUnderNixoMatchesNettle) {
  os::SetAnsiCodePage("GBK");
  // "abc": one block of "abc" and five zero bytes.
  const std::string abc = account::DesEncryptHex("abc", "nixo");
  EXPECT_EQ(abc.size(), 16u);
  EXPECT_EQ(abc, NettleDesHex(std::string("abc\0\0\0\0\0", 8), "nixo"));
  // A whole host argument: the compact JSON with \u escapes, several blocks.
  const std::string json = R"({"title":"\u8d2a\u5403\u86c7","url":"http://127.0.0.1:8764/games/snake.html"})";
  EXPECT_EQ(account::DesEncryptHex(json, "nixo"), NettleDesHex(json, "nixo"));
  EXPECT_EQ(account::EncodeGameHostArgument("贪吃蛇", "http://127.0.0.1:8764/games/snake.html", "nixo"),
            NettleDesHex(json, "nixo"));
}

TEST(GameHostArgumentTest, DecodeGivesBackTitleAndAddressOnlyUnderTheSameKey) {
  const std::string argument = account::EncodeGameHostArgument("贪吃蛇 \"2\"", "https://example.test/g?a=1&b=中", "nixo");
  std::string error;
  const auto game = account::DecodeGameHostArgument(argument, "nixo", error);
  ASSERT_TRUE(game) << error;
  EXPECT_EQ(game->title, "贪吃蛇 \"2\"");
  EXPECT_EQ(game->url, "https://example.test/g?a=1&b=中");
  EXPECT_FALSE(account::DecodeGameHostArgument(argument, "other", error));
  EXPECT_FALSE(error.empty());
}

TEST(GameHostProcessTest, BadArgumentsEndWithCodeTwoAndAMessage) {
  UseGameHostKey("nixo");
  const std::string valid = account::EncodeGameHostArgument("t", "http://127.0.0.1/", "nixo");
  text::Json array = text::Json::array();
  array.push_back("x");
  const std::string arrayArgument = account::DesEncryptHex(text::WriteCompact(array), "nixo");
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"no argument", {}},
      {"two arguments", {valid, valid}},
      {"empty", {""}},
      {"not hex", {"ZZZZZZZZZZZZZZZZ"}},
      {"odd length", {valid.substr(1)}},
      {"part of a block", {valid.substr(0, valid.size() - 2)}},
      {"another key", {account::EncodeGameHostArgument("t", "http://127.0.0.1/", "other")}},
      {"not JSON", {account::DesEncryptHex("hello world", "nixo")}},
      {"a JSON array", {arrayArgument}},
      {"no url", {account::DesEncryptHex(R"({"title":"t"})", "nixo")}},
      {"url not text", {account::DesEncryptHex(R"({"title":"t","url":5})", "nixo")}},
      {"script address", {account::EncodeGameHostArgument("t", "javascript:alert(1)", "nixo")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string errors = test::NewTempDir("stderr") + "/stderr.txt";
    std::vector<std::string> argv = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh", errors, PlayGame()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::optional<os::Process> host = os::Process::Spawn(argv);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->Wait(), 2);
    EXPECT_NE(test::ReadFile(errors).find("PlayGame: "), std::string::npos) << test::ReadFile(errors);
  }
}

/// A window's _NET_WM_NAME as the X server has it.
std::string WindowName(xcb_connection_t* x, xcb_window_t window) {
  const char* name = "_NET_WM_NAME";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr);
  if (!atom) return {};
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  std::free(atom);
  if (!reply) return {};
  std::string text(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  std::free(reply);
  return text;
}

void SendCloseRequest(xcb_connection_t* x, xcb_window_t window) {
  auto atom = [x](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(x);
}

TEST(GameHostProcessTest, AnnouncesItsWindowToTheBoxAndEndsOnTheCloseRequest) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  UseGameHostKey("k3y");  // the key comes from the deployment settings
  const std::string page = test::NewTempDir("game") + "/game.html";
  test::WriteFile(page, "<html><head><title>page</title></head><body><canvas></canvas></body></html>");
  const std::string url = "file://" + page;
  const std::string title = "贪吃蛇";
  test::TFakeBox box;
  std::optional<os::Process> host =
      os::Process::Spawn({PlayGame(), account::EncodeGameHostArgument(title, url, "k3y")});
  ASSERT_TRUE(host);
  ASSERT_TRUE(WaitUntil([&] { return box.RequestObjects().size() >= 2 || !host->Running(); }))
      << "the host announced nothing";
  const std::vector<text::Json> requests = box.RequestObjects();
  ASSERT_EQ(requests.size(), 2u) << "the host ended with " << host->WaitFor(0).value_or(-1);
  const text::Json& info = requests[0];
  const text::Json& embed = requests[1];
  EXPECT_EQ(text::JsonString(info, "apiName"), "PlayGame.Info");
  EXPECT_EQ(text::JsonString(info, "title"), title);
  EXPECT_EQ(text::JsonString(info, "url"), url);
  EXPECT_EQ(text::JsonString(embed, "apiName"), "PlayGame.Embed");
  ASSERT_TRUE(info.contains("hwnd") && info["hwnd"].is_number_unsigned());
  const auto window = info["hwnd"].get<uint64_t>();
  EXPECT_EQ(embed.value("hwnd", uint64_t{0}), window);

  // The id is the host's real window, titled with the game's title.
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(x));
  EXPECT_EQ(WindowName(x, static_cast<xcb_window_t>(window)), title);
  SendCloseRequest(x, static_cast<xcb_window_t>(window));
  std::optional<int> code;
  EXPECT_TRUE(WaitUntil([&] { return (code = host->WaitFor(0)).has_value(); }));
  EXPECT_EQ(code, std::optional<int>(0));
  xcb_disconnect(x);
  if (host->Running()) {
    host->Kill();
    host->Wait();
  }
}

}  // namespace
}  // namespace mvgb
