// The game hosts end with the box that started them, whichever way the box ends: its window
// closed, a signal to end, or killed outright. The box and its hosts are real processes; this test
// process adopts the orphaned hosts (a child subreaper), so it sees each host end and reaps it.
#include <QProcess>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "TestSupport.h"
#include "channel/PageApiChannel.h"
#include "platform/WindowMessages.h"
#include "shell/BoxMessages.h"
#include "text/Json.h"

using namespace mvgb;
using namespace mvgb::box;

namespace {

/// The pids of the running processes named `name` whose parent is `parent`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces, the last ')' ends it.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && line.substr(open + 1, close - open - 1) == name) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

/// Reaps `pid` once it has ended (it is this process's child, directly or adopted); its wait
/// status then.
std::optional<int> Ended(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
  return status;
}

/// Whether a window of process `pid` (_NET_WM_PID) lies inside another window than the root: the
/// box has taken the host's window into a tab.
bool WindowOfPidEmbedded(pid_t pid) {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    xcb_disconnect(x);
    return false;
  }
  const char* name = "_NET_WM_PID";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, std::strlen(name), name), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  bool embedded = false;
  std::vector<std::pair<xcb_window_t, xcb_window_t>> todo = {{root, XCB_NONE}};  // window, parent
  while (atom && !todo.empty() && !embedded) {
    const auto [window, parent] = todo.back();
    todo.pop_back();
    if (parent != XCB_NONE && parent != root) {
      xcb_get_property_reply_t* property = xcb_get_property_reply(
          x, xcb_get_property(x, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
      if (property && xcb_get_property_value_length(property) == 4)
        embedded = *static_cast<uint32_t*>(xcb_get_property_value(property)) == static_cast<uint32_t>(pid);
      std::free(property);
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr);
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) todo.emplace_back(children[i], window);
    std::free(tree);
  }
  std::free(atom);
  xcb_disconnect(x);
  return embedded;
}

class GameHostEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::BoxTestApp();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "the game host needs an X display";
    // Hosts orphaned by the box's end come to this process instead of the system's first one.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    FProgramDir = test::CopyProgramDir();
    FPage = test::NewTempDir("game") + "/game.html";
    test::WriteFile(FPage, "<html><head><title>g</title></head><body>game</body></html>");
  }
  void TearDown() override {
    for (pid_t host : FHosts)
      if (!FReaped.contains(host) && !Ended(host) && kill(host, 0) == 0) {
        kill(host, SIGKILL);
        waitpid(host, nullptr, 0);
      }
    if (FBox.state() != QProcess::NotRunning) {
      FBox.kill();
      FBox.waitForFinished(5000);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  /// Starts the box and has it start one game host; the host's pid.
  pid_t StartBoxWithOneHost() {
    FBox.start(QString::fromStdString(FProgramDir + "MvGameBox"), {});
    std::optional<os::WindowHandle> window;
    if (!test::WaitUntil([&] { return (window = os::FindWindow(kMainFormClass, kApplicationTitle)).has_value(); },
                         30000))
      return 0;
    FWindow = *window;
    text::Json request = text::Json::object();
    request["apiName"] = "OpenTab";
    request["type"] = "WebGame";
    request["title"] = "g";
    request["url"] = "file://" + FPage;
    if (!channel::SendToBox(FWindow, text::WriteCompact(request))) return 0;
    const auto box = static_cast<pid_t>(FBox.processId());
    std::vector<pid_t> hosts;
    if (!test::WaitUntil([&] { return !(hosts = ChildrenNamed(box, "PlayGame")).empty(); }, 30000)) return 0;
    FHosts = hosts;
    if (!test::WaitUntil([&] { return WindowOfPidEmbedded(hosts.front()); }, 60000)) return 0;
    return hosts.front();
  }
  /// The host's wait status once it has ended; nullopt when it outlived the box by 30 s.
  std::optional<int> HostEnd(pid_t host) {
    std::optional<int> status;
    test::WaitUntil([&] { return (status = Ended(host)).has_value(); }, 30000);
    if (status) FReaped.insert(host);
    return status;
  }

  std::string FProgramDir;
  std::string FPage;
  QProcess FBox;
  os::WindowHandle FWindow;
  std::vector<pid_t> FHosts;
  std::set<pid_t> FReaped;
};

// The box's own shutdown (its window closed, or a signal to end) asks its host to end and waits
// for it.
TEST_F(GameHostEndTest, TheBoxEndingEndsItsHost) {
  for (const bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "SIGTERM" : "window closed");
    const pid_t host = StartBoxWithOneHost();
    ASSERT_GT(host, 0);
    if (signal)
      ASSERT_EQ(kill(static_cast<pid_t>(FBox.processId()), SIGTERM), 0);
    else
      ASSERT_TRUE(os::PostMessage(FWindow, os::WM_CLOSE, 0, 0));
    ASSERT_TRUE(FBox.waitForFinished(30000));
    EXPECT_EQ(FBox.exitCode(), 0);
    // The box has ended its host, and reaped it, before it ended itself.
    EXPECT_TRUE(kill(host, 0) != 0 && errno == ESRCH) << "the host outlived the box";
  }
}

// A box killed outright runs none of its shutdown: the host ends anyway, on its parent's death.
TEST_F(GameHostEndTest, AKilledBoxLeavesNoHost) {
  const pid_t host = StartBoxWithOneHost();
  ASSERT_GT(host, 0);
  FBox.kill();
  ASSERT_TRUE(FBox.waitForFinished(30000));
  EXPECT_TRUE(HostEnd(host).has_value()) << "the host outlived the box";
}

}  // namespace
