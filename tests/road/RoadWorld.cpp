#include "RoadWorld.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "broker/BrokerClient.h"
#include "platform/Automation.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace mvgb::test {

namespace {

constexpr const char* kMainTitle = "^米沃游戏盒$";
// The main window's layout: two frame lines, the 218-pixel account area, then the navigation
// buttons (6 pixels below the top bar's edge, 42 high) with these widths.
constexpr int kFrame = 2, kAccountWidth = 218, kNavTop = 6, kNavHeight = 42, kTopBarHeight = 48;
constexpr int kNavWidths[] = {78, 69, 69, 78, 69, 69, 92};

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(addr);
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

/// Ends, by pid, the programs started from this test's private temporary folder: the box starts
/// its updater from a copy there, and a copy that has something to offer outlives the box (holding
/// the test's output open).
void EndProgramsStartedFromTemporaryFolder() {
  const char* tmp = getenv("TMPDIR");
  if (!tmp || std::string(tmp).find("mvgb-test-") == std::string::npos) return;
  const std::string prefix = fs::weakly_canonical(tmp).string() + "/";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
    if (ec || exe.rfind(prefix, 0) != 0) continue;
    kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
  }
}

}  // namespace

std::string JsString(const std::string& text) { return text::WriteCompact(text::Json(text)); }

TRoadWorld::TRoadWorld() {
  if (!getenv("DISPLAY")) {
    FProblem = "no X display: the road runs under Xvfb";
    return;
  }
  FCopy = CopyProgramDir();
  if (!fs::exists(FCopy + "MvGameBox") || !fs::exists(PackagesFolder())) {
    FProblem = "the box or the demo packages are not built";
    return;
  }
  FPortal = std::make_unique<PortalProcess>(FCopy, FCopy + "portal");
  if (FPortal->port <= 0) {
    FProblem = "the portal did not start";
    return;
  }
  WriteFile(FCopy + "Deploy.ini", "[Servers]\nContent=" + PortalUrl() + "\nAccount=" + PortalUrl() +
                                      "\nWebsite=" + PortalUrl() + "/\n");
  // The person's settings: games and downloads in the private world, installed at once, with the tip.
  FGames = NewTempDir("Games") + "/";
  FDownloads = NewTempDir("Downloads") + "/";
  const text::Json config = {{"Settings",
                              {{"GamesPath", FGames},
                               {"DownloadsPath", FDownloads},
                               {"AutoInstall", true},
                               {"InstalledTip", true}}}};
  WriteFile(os::ProductDataDir() + "Config.txt", config.dump(2));
  // The test reads the records through the same broker as the box.
  if (!os::RegisterAutomationServer("MvGameBox.Manager", FCopy + "libManager.so")) {
    FProblem = "the broker cannot be registered";
    return;
  }
  const int port = FreePort();
  FDevTools = TDevTools(port);
  setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
}

TRoadWorld::~TRoadWorld() {
  if (FBox && FBox->Running()) {
    FBox->Kill(SIGKILL);
    FBox->Wait();
  }
  EndProgramsStartedFromTemporaryFolder();
}

bool TRoadWorld::StartBox() {
  FBox = os::Process::Spawn({FCopy + "MvGameBox"}, FCopy);
  return FBox && WaitFor([&] { return MainWindow().has_value() || !FBox->Running(); }, 60000) && FBox->Running();
}

bool TRoadWorld::StopBox() {
  if (!FBox || !FBox->Running()) return false;
  FBox->Kill(SIGTERM);
  const auto code = FBox->WaitFor(60000);
  FBox.reset();
  return code == 0;
}

std::optional<std::string> TRoadWorld::MainWindow() const {
  // The tip carries the same title; the main window is the large one.
  const auto windows = FindWindows(kMainTitle);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto g = Geometry(*it);
    if (g && g->Width >= 600 && g->Height >= 400) return *it;
  }
  return std::nullopt;
}

bool TRoadWorld::ClickNav(int index) {
  const auto window = MainWindow();
  if (!window || index < 1 || index > 7) return false;
  int x = kFrame + kAccountWidth;
  for (int i = 0; i < index - 1; ++i) x += kNavWidths[i];
  return ClickAt(*window, x + kNavWidths[index - 1] / 2, kFrame + kNavTop + kNavHeight / 2);
}

bool TRoadWorld::ClickDownloadedList() {
  // The second of the download manager's list buttons (186 × 55 each) at the layer's top left.
  const auto window = MainWindow();
  return window && ClickAt(*window, kFrame + 93, kFrame + kTopBarHeight + 55 + 27);
}

std::optional<TDevToolsPage> TRoadWorld::WaitForElement(const std::string& urlPart, const std::string& selector,
                                                        int timeoutMs) {
  std::optional<TDevToolsPage> found;
  WaitFor([&] {
    const auto page = FDevTools.FindPage(urlPart);
    if (!page) return false;
    const auto there = FDevTools.Evaluate(*page, "document.querySelector(" + JsString(selector) + ") !== null");
    if (there && *there == true) found = page;
    return found.has_value();
  }, timeoutMs);
  return found;
}

bool TRoadWorld::ClickElement(const TDevToolsPage& page, const std::string& selector) {
  const auto clicked = FDevTools.Evaluate(
      page, "(function () { var e = document.querySelector(" + JsString(selector) +
                "); if (!e) return false; e.scrollIntoView(); e.click(); return true; })()");
  return clicked && *clicked == true;
}

std::string TRoadWorld::PageText(const TDevToolsPage& page) {
  const auto text = FDevTools.Evaluate(page, "document.body ? document.body.innerText : ''");
  return text && text->is_string() ? text->get<std::string>() : std::string();
}

text::Json TRoadWorld::Records(const std::string& table) const { return broker::QueryTable(table); }

}  // namespace mvgb::test
