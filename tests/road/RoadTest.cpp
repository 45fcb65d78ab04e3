// The whole road through the real box, its browser and the real portal, driven from outside as a
// person drives it: clicks on page elements (through the browser's remote debugging) and X11
// clicks on the box's own controls. Download a package from 单机游戏, see it installed and
// offered by the tip, start it from the tip; sign up; open a browser game in a tab; restart the
// box and find the download and the game again. Screenshots of every step go to
// build/screenshots/road/.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "RoadWorld.h"
#include "TestSupport.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace mvgb::test {
namespace {

constexpr int kStarJump = 1001, kBounceBall = 2001;
// The tip's run button: the tip's 5-pixel inset, the 24-pixel title, the button at (16, 84) of
// the white area, 80 × 22.
constexpr int kTipWidth = 260, kTipHeight = 146, kTipRunX = 5 + 1 + 16 + 40, kTipRunY = 5 + 25 + 84 + 11;
// The account area's 注册 button, and the part of the area that shows the buttons or the name.
constexpr int kRegisterX = 2 + 58 + 56 + 25, kRegisterY = 2 + 3 + 21 + 10;
const QRect kAccountText(2 + 58, 2 + 3, 160, 42);

std::string Shot(const std::string& name) { return MVGB_SCREENSHOT_DIR "/road/" + name + ".png"; }

std::optional<text::Json> RecordWithId(const text::Json& records, int id) {
  for (const text::Json& r : records)
    if (r.value("id", 0) == id) return r;
  return std::nullopt;
}

// The running process (not a zombie) of this program file.
std::optional<pid_t> ProcessOf(const std::string& program) {
  std::error_code ec;
  const fs::path wanted = fs::canonical(program, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    if (fs::read_symlink(entry.path() / "exe", linkError) != wanted) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    stat >> pid >> comm >> state;
    if (state != "Z") return static_cast<pid_t>(std::stoi(name));
  }
  return std::nullopt;
}

bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, comm, state;
  return !(stat >> id >> comm >> state) || state == "Z";
}

QImage AccountArea(const std::string& window, const std::string& name) {
  if (!SaveScreenshot(window, Shot(name))) return {};
  return QImage(QString::fromStdString(Shot(name))).copy(kAccountText);
}

// Whether the picture's middle holds more than one colour (a window that has painted its page).
bool ShowsMoreThanItsBackground(const QImage& picture) {
  if (picture.isNull()) return false;
  const QRect middle(picture.width() / 8, picture.height() / 4, picture.width() * 3 / 4, picture.height() / 2);
  const QRgb first = picture.pixel(middle.topLeft());
  for (int y = middle.top(); y <= middle.bottom(); y += 2)
    for (int x = middle.left(); x <= middle.right(); x += 2)
      if (picture.pixel(x, y) != first) return true;
  return false;
}

// Any head picture the box fetched for a signed-in account (product data Users/<uid>/).
bool HeadPictureStored() {
  std::error_code ec;
  const std::string users = os::ProductDataDir() + "Users";
  for (const auto& entry : fs::recursive_directory_iterator(users, ec))
    if (entry.is_regular_file() && entry.file_size() > 0) return true;
  return false;
}

TEST(Road, DownloadInstallPlaySignUpBrowserGameAndRestart) {
  TRoadWorld world;
  if (!getenv("DISPLAY")) GTEST_SKIP() << world.Problem();
  ASSERT_TRUE(world.Problem().empty()) << world.Problem();
  std::error_code ec;
  fs::remove_all(MVGB_SCREENSHOT_DIR "/road", ec);

  ASSERT_TRUE(world.StartBox());
  auto main = world.MainWindow();
  ASSERT_TRUE(main);
  ASSERT_TRUE(world.WaitForElement("/v5/my/", "#games"));
  EXPECT_TRUE(SaveScreenshot(*world.MainWindow(), Shot("01-started")));

  // 单机游戏 → the card's 下载.
  ASSERT_TRUE(world.ClickNav(3));
  const std::string download = ".card[data-id=\"" + std::to_string(kStarJump) + "\"] button";
  auto danji = world.WaitForElement("/v5/danji/", download);
  ASSERT_TRUE(danji) << "the 单机游戏 page with the card";
  EXPECT_TRUE(SaveScreenshot(*world.MainWindow(), Shot("02-danji")));
  ASSERT_TRUE(world.ClickElement(*danji, download));

  // It downloads, installs by itself and becomes an "ExeGame" record.
  std::optional<text::Json> game;
  const bool installed =
      WaitFor([&] { return (game = RecordWithId(world.Records("ExeGame"), kStarJump)).has_value(); }, 60000);
  if (!installed) {
    world.ClickNav(7);
    SaveScreenshot(*world.MainWindow(), Shot("02-not-installed"));
  }
  ASSERT_TRUE(installed) << "no ExeGame record; downloads " << world.Records("Download").dump() << ", finished "
                         << world.Records("Downloaded").dump();
  EXPECT_EQ(game->value("name", ""), "星际跳跃");
  const auto finished = RecordWithId(world.Records("Downloaded"), kStarJump);
  ASSERT_TRUE(finished) << "no finished download";
  EXPECT_EQ(fs::file_size(finished->value("fullFileName", "")), fs::file_size(world.PackagesFolder() + "StarJump.zip"));
  const std::string program = game->value("fullFileName", "");
  ASSERT_EQ(program.rfind(world.GamesFolder(), 0), 0u) << program;

  // The tip slides up at the bottom right (of the whole screen: Xvfb has no panels); once it
  // stopped there, its run button starts the game. It closes after 11 s out of the foreground,
  // so it comes first.
  const auto display = RunForOutput({"xdotool", "getdisplaygeometry"});
  ASSERT_TRUE(display);
  const int screenHeight = std::stoi(display->substr(display->find(' ') + 1));
  std::string tip;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& w : FindWindows("^米沃游戏盒$")) {
      const auto g = Geometry(w);
      if (g && g->Width == kTipWidth && g->Height == kTipHeight && g->Y + kTipHeight + 1 == screenHeight) tip = w;
    }
    return !tip.empty();
  }, 30000)) << "no tip settled at the bottom right";
  EXPECT_TRUE(SaveScreenshot("root", Shot("03-installed-tip")));
  ASSERT_TRUE(ClickAt(tip, kTipRunX, kTipRunY));
  std::optional<pid_t> running;
  ASSERT_TRUE(WaitFor([&] { return (running = ProcessOf(program)).has_value(); }, 20000)) << "the game did not start";
  std::string gameWindow;
  ASSERT_TRUE(WaitFor([&] {
    const auto windows = FindWindows("^星际跳跃$");
    if (!windows.empty()) gameWindow = windows.back();
    return !gameWindow.empty();
  }, 20000)) << "the game's window did not open";
  EXPECT_TRUE(SaveScreenshot(gameWindow, Shot("04-game-running")));
  ASSERT_EQ(kill(*running, SIGTERM), 0);
  EXPECT_TRUE(WaitFor([&] { return ProcessEnded(*running); }, 20000));

  // 我的游戏 lists it.
  ASSERT_TRUE(world.ClickNav(1));
  const auto myGames = world.WaitForElement("/v5/my/", ".card[data-id=\"" + std::to_string(kStarJump) + "\"]");
  ASSERT_TRUE(myGames) << "我的游戏 does not list the game";
  EXPECT_NE(world.PageText(*myGames).find("星际跳跃"), std::string::npos);
  EXPECT_TRUE(SaveScreenshot(*world.MainWindow(), Shot("05-my-games")));

  // 注册 opens the sign-up page; a sign-up there signs the new user in.
  main = world.MainWindow();
  ASSERT_TRUE(main);
  const QImage signedOut = AccountArea(*main, "06-before-sign-up");
  ASSERT_FALSE(signedOut.isNull());
  ASSERT_TRUE(ClickAt(*main, kRegisterX, kRegisterY));
  const auto reg = world.WaitForElement("/my/?a=reg", "#regForm button[type=submit]");
  ASSERT_TRUE(reg) << "no sign-up page";
  // The window paints the page a little after the page's form exists: the picture is kept once the
  // window shows more than its background.
  const std::vector<std::string> regWindows = FindWindows("^用户注册");
  ASSERT_FALSE(regWindows.empty()) << "no sign-up window";
  EXPECT_TRUE(WaitFor([&] {
    return SaveScreenshot(regWindows.front(), Shot("07-sign-up-page")) &&
           ShowsMoreThanItsBackground(QImage(QString::fromStdString(Shot("07-sign-up-page"))));
  }, 20000)) << "the sign-up page is not painted";
  ASSERT_TRUE(world.Pages().Evaluate(*reg, R"((function () {
      document.getElementById("UserName").value = "road_user";
      document.getElementById("Password").value = "secret123";
      document.getElementById("Password2").value = "secret123";
      document.querySelector("#regForm button[type=submit]").click();
      return true; })())"));
  EXPECT_TRUE(WaitFor([&] { return !world.Pages().FindPage("/my/?a=reg"); }, 30000)) << "the sign-up window stays";
  EXPECT_TRUE(WaitFor(HeadPictureStored, 30000)) << "no signed-in account's head picture";
  QImage signedIn;
  EXPECT_TRUE(WaitFor([&] {
    main = world.MainWindow();
    signedIn = main ? AccountArea(*main, "08-signed-in") : QImage();
    return !signedIn.isNull() && signedIn != signedOut;
  }, 20000)) << "the account area did not change";

  // 小游戏 → 开始游戏: the game host's window is embedded in a tab of the box.
  ASSERT_TRUE(world.ClickNav(4));
  const std::string play = ".card[data-id=\"" + std::to_string(kBounceBall) + "\"] button.play";
  const auto flash = world.WaitForElement("/v5/flash/", play);
  ASSERT_TRUE(flash);
  ASSERT_TRUE(world.ClickElement(*flash, play));
  std::string hosted;
  const bool embedded = WaitFor([&] {
    main = world.MainWindow();
    for (const auto& w : FindWindows("^弹弹球$")) {
      // Embedded: the box's main window is among its ancestors.
      std::optional<std::string> up = Parent(w);
      for (int depth = 0; up && depth < 32; ++depth) {
        if (main && *up == *main) {
          hosted = w;
          return true;
        }
        up = Parent(*up);
      }
    }
    return false;
  }, 45000);
  EXPECT_TRUE(embedded) << "the browser game's window is not embedded in the box";
  // The picture once the game has drawn into its tab (the embedded window paints after it is taken).
  if (main) {
    EXPECT_TRUE(WaitFor([&] {
      return SaveScreenshot(*main, Shot("09-browser-game-tab")) &&
             ShowsMoreThanItsBackground(QImage(QString::fromStdString(Shot("09-browser-game-tab"))));
    }, 20000)) << "the game does not show in its tab";
  }

  // The game host's process, which ends with the box.
  std::optional<pid_t> host;
  if (!hosted.empty()) {
    const auto pid = RunForOutput({"xdotool", "getwindowpid", hosted});
    if (pid) host = static_cast<pid_t>(std::stoi(*pid));
  }

  // Restart: the finished download and the game are still there.
  ASSERT_TRUE(world.StopBox()) << "the box did not end in order";
  if (host) {
    const bool hostEnded = WaitFor([&] { return ProcessEnded(*host); }, 20000);
    EXPECT_TRUE(hostEnded) << "the game host outlived the box";
    if (!hostEnded) kill(*host, SIGKILL);  // it holds the test's output open
  }
  ASSERT_TRUE(world.StartBox());
  // The window is made anew once its first page shows (pages switch it to OpenGL): after that.
  ASSERT_TRUE(world.WaitForElement("/v5/my/", "#games"));
  ASSERT_TRUE(world.ClickNav(7));
  ASSERT_TRUE(world.ClickDownloadedList());
  EXPECT_TRUE(RecordWithId(world.Records("Downloaded"), kStarJump).has_value());
  EXPECT_TRUE(RecordWithId(world.Records("ExeGame"), kStarJump).has_value());
  main = world.MainWindow();
  ASSERT_TRUE(main);
  EXPECT_TRUE(SaveScreenshot(*main, Shot("10-restarted-downloads")));
  ASSERT_TRUE(world.ClickNav(1));
  const auto again = world.WaitForElement("/v5/my/", ".card[data-id=\"" + std::to_string(kStarJump) + "\"]");
  EXPECT_TRUE(again) << "我的游戏 after the restart";
  EXPECT_TRUE(SaveScreenshot(*world.MainWindow(), Shot("11-restarted-my-games")));
  EXPECT_TRUE(world.StopBox());
}

}  // namespace
}  // namespace mvgb::test
