// The box started as a real process: the second start, the url switch and bare links, the
// version record, the automation-server switches without a display, the end of the first box
// while a second one starts.
#include <QApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "TestSupport.h"
#include "platform/Automation.h"
#include "platform/LockFile.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "platform/WindowMessagesInternal.h"
#include "shell/BoxMessages.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "text/Json.h"
#include "text/Utf.h"

using namespace mvgb;
using namespace mvgb::box;

namespace {

constexpr const char* kVersionKey = "Software\\Ordavo\\MvGameBox";

/// Runs a program to its end while this process keeps handling its own window's messages (the
/// second instance may wait for this window's answer). The exit code, or -1 on time-out.
int RunPumping(const std::vector<std::string>& argv, int timeoutMs = 30000) {
  auto process = os::Process::Spawn(argv);
  if (!process) return -2;
  std::optional<int> code;
  test::WaitUntil([&] { return (code = process->WaitFor(0)).has_value(); }, timeoutMs);
  if (!code) {
    process->Kill();
    process->Wait();
    return -1;
  }
  return *code;
}

class TRecordingPageApi : public IPageApiPart {
 public:
  void Attach(TMainForm&) override {}
  void HandleCopyData(int64_t, const std::vector<uint8_t>& bytes, int32_t) override {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    Requests.push_back(text::Utf16ToUtf8(text));
  }
  std::vector<std::string> Requests;
};

class TRecordingDownloads : public IDownloadsPart {
 public:
  void Attach(TMainForm&) override {}
  void DownloadFromUrl(const QString& url) override { Urls.push_back(url); }
  void StopAllDownloads() override {}
  std::vector<QString> Urls;
};

/// A box started as its own process, with its debugger output captured.
class TBoxProcess {
 public:
  TBoxProcess(const QString& program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MVGB_DEBUG", "1");
    if (env.value("DISPLAY").isEmpty()) env.insert("QT_QPA_PLATFORM", "offscreen");
    FProcess.setProcessEnvironment(env);
    FProcess.start(program, args);
  }
  ~TBoxProcess() { Kill(); }
  void Kill() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  /// Waits for the main window's endpoint.
  std::optional<os::WindowHandle> WaitForWindow() {
    std::optional<os::WindowHandle> window;
    test::WaitUntil([&] { return (window = os::FindWindow(kMainFormClass, kApplicationTitle)).has_value(); }, 20000);
    return window;
  }
  QProcess& Process() { return FProcess; }
  /// Closes the box through its window and answers its debugger output.
  QString Close(const os::WindowHandle& window) {
    os::PostMessage(window, os::WM_CLOSE, 0, 0);
    EXPECT_TRUE(FProcess.waitForFinished(20000));
    EXPECT_EQ(FProcess.exitCode(), 0);
    return QString::fromUtf8(FProcess.readAllStandardError());
  }
 private:
  QProcess FProcess;
};

/// Saves a picture of the box's own X11 window, found by its title (when there is a display).
void ScreenshotOfBox(const QString& name) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
  // The endpoint exists from the creation step on; the window is mapped a little later.
  QString id;
  test::WaitUntil([&] {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", QStringLiteral("^米沃游戏盒$")});
    if (!search.waitForFinished(5000)) return true;
    id = QString::fromUtf8(search.readAllStandardOutput()).split('\n').value(0).trimmed();
    return !id.isEmpty();
  }, 5000);
  if (id.isEmpty()) return;
  QTest::qWait(1500);  // let it paint; embedded pages may make the window anew meanwhile
  QProcess again;
  again.start("xdotool", {"search", "--onlyvisible", "--name", QStringLiteral("^米沃游戏盒$")});
  if (again.waitForFinished(5000)) {
    const QStringList ids = QString::fromUtf8(again.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (!ids.isEmpty()) id = ids.last().trimmed();
  }
  QProcess::execute(QStringLiteral(MVGB_TOOLS_DIR) + "/mvgb_grab_window",
                    {id, QStringLiteral(MVGB_SCREENSHOT_DIR) + "/" + name + ".png"});
}

/// The names made in a folder while it is watched (inotify keeps every creation, also of a name
/// removed again before the next look).
class TFolderWatch {
 public:
  explicit TFolderWatch(const std::string& folder) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (FFd >= 0) FWatch = inotify_add_watch(FFd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~TFolderWatch() {
    if (FFd >= 0) close(FFd);
  }
  bool Watching() const { return FWatch >= 0; }
  /// The names made since the last look; "<lost>" when events were lost.
  std::vector<std::string> Made() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(FFd, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->mask & IN_Q_OVERFLOW) names.push_back("<lost>");
        if (event->len > 0) names.push_back(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int FFd;
  int FWatch = -1;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::BoxTestApp();
    // A box started for real registers the broker beside itself and opens the record database
    // there, so it runs from a private copy of the program folder.
    FProgramDir = test::CopyProgramDir();
    // The tests of this program share one world: each starts as a fresh install would, with no
    // broker registered by an earlier test's box and no version recorded.
    os::UnregisterAutomationServer("MvGameBox.Manager");
    os::Registry(os::RegistryRoot::CurrentUser).DeleteKey(kVersionKey);
  }
  std::string Box() const { return FProgramDir + "MvGameBox"; }
  std::string FProgramDir;
};

TEST_F(StartupTest, SecondStartShowsTheRunningBoxInEveryState) {
  os::NamedMutex instance(kInstanceMutexName);  // this process is the first box
  ASSERT_TRUE(instance.Owned());
  struct Case {
    const char* state;
    bool tray;
    std::function<void(TMainForm&)> enter;
  };
  const std::vector<Case> cases = {
      {"started with -min", true, [](TMainForm&) {}},
      {"closed to the tray", true, [](TMainForm& f) { f.show(); f.CloseBtnClick(); }},
      {"minimized without tray", false, [](TMainForm& f) { f.show(); f.CloseBtnClick(); }},
      {"maximized", true, [](TMainForm& f) { f.show(); f.BtnMaxClick(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    TMainForm form(TMainFormParts{}, [&c] { return c.tray; });
    c.enter(form);
    EXPECT_TRUE(!form.isVisible() || form.isMinimized() || form.Maximized());
    EXPECT_EQ(RunPumping({Box()}), 0);
    EXPECT_TRUE(test::WaitUntil([&] { return form.isVisible() && !form.isMinimized() && !form.Maximized(); }));
    if (std::string(c.state) == "maximized") test::SaveScreenshot(&form, "second-start-shown");
  }
}

TEST_F(StartupTest, SecondStartForwardsABareLinkAndDropsTheUrlSwitch) {
  os::NamedMutex instance(kInstanceMutexName);
  ASSERT_TRUE(instance.Owned());
  TMainFormParts parts;
  auto api = std::make_unique<TRecordingPageApi>();
  auto downloads = std::make_unique<TRecordingDownloads>();
  TRecordingPageApi* requests = api.get();
  TRecordingDownloads* urls = downloads.get();
  parts.PageApi = std::move(api);
  parts.Downloads = std::move(downloads);
  TMainForm form(std::move(parts), [] { return true; });

  EXPECT_EQ(RunPumping({Box(), "-url:abc"}), 0);
  EXPECT_EQ(RunPumping({Box(), "-url", "mvgb://MTIzfGF8Yg=="}), 0);
  EXPECT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));
  // A forwarded link is sent and waited for before the second box ends: nothing more can come.
  EXPECT_TRUE(requests->Requests.empty());
  EXPECT_TRUE(urls->Urls.empty());
  EXPECT_TRUE(form.isVisible());

  EXPECT_EQ(RunPumping({Box(), "mvgb://MTIzfGF8Yg=="}), 0);
  ASSERT_EQ(requests->Requests.size(), 1u);
  const auto request = text::ParseJson(requests->Requests[0]);
  ASSERT_TRUE(request && request->is_object());
  EXPECT_EQ(text::JsonString(*request, "apiName"), "Download");
  EXPECT_EQ(text::JsonString(*request, "url"), "mvgb://MTIzfGF8Yg==");
}

// A link clicked while the first box is still starting (it holds the lock, its window comes a
// little later) is not lost: the second start waits for the window and hands the link over.
TEST_F(StartupTest, SecondStartHandsALinkToABoxThatIsStillStarting) {
  os::NamedMutex instance(kInstanceMutexName);  // the first box, before its window exists
  ASSERT_TRUE(instance.Owned());
  ASSERT_FALSE(os::wm::WindowsDir().empty());
  // The window's name holds a socket that refuses (a window of an earlier box): a second start
  // that finds it opens the name's lock file to remove it, which shows that it has looked.
  const std::string path = os::wm::EndpointPath(kMainFormClass, kApplicationTitle);
  const std::string lockPath = os::wm::LockPathOf(path);
  const int lock = os::TryLockFile(lockPath);
  ASSERT_GE(lock, 0);
  {
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(stale);
  }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, std::filesystem::path(path).parent_path().c_str(), IN_OPEN), 0);
  const std::string lockName = std::filesystem::path(lockPath).filename().string();
  auto looked = [&] {
    alignas(inotify_event) char buffer[4096];
    bool seen = false;
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        seen = seen || (event->len > 0 && lockName == event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    return seen;
  };

  auto second = os::Process::Spawn({Box(), "mvgb://MTIzfGF8Yg=="});
  ASSERT_TRUE(second);
  std::optional<int> code;
  ASSERT_TRUE(test::WaitUntil([&] { return looked() || (code = second->WaitFor(0)).has_value(); }));
  close(watch);
  // Now the first box makes its window.
  os::UnlinkAndUnlock(lockPath, lock);
  TMainFormParts parts;
  auto api = std::make_unique<TRecordingPageApi>();
  TRecordingPageApi* requests = api.get();
  parts.PageApi = std::move(api);
  TMainForm form(std::move(parts), [] { return true; });
  ASSERT_TRUE(form.Findable());
  if (!code) test::WaitUntil([&] { return (code = second->WaitFor(0)).has_value(); }, 30000);
  if (!code) second->Kill();
  EXPECT_EQ(code, 0);
  ASSERT_EQ(requests->Requests.size(), 1u) << "the link was lost";
  const auto request = text::ParseJson(requests->Requests[0]);
  ASSERT_TRUE(request && request->is_object());
  EXPECT_EQ(text::JsonString(*request, "url"), "mvgb://MTIzfGF8Yg==");
}

// A second start with a link that finds no running box's window in time says so and fails: the
// link was not handed over.
TEST_F(StartupTest, SecondStartWithALinkFailsWhenNoWindowComes) {
  os::NamedMutex instance(kInstanceMutexName);  // a first box that never makes its window
  ASSERT_TRUE(instance.Owned());
  QProcess second;
  second.start(QString::fromStdString(Box()), {"mvgb://MTIzfGF8Yg=="});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_NE(second.exitCode(), 0);
  EXPECT_NE(QString::fromUtf8(second.readAllStandardError()).indexOf("mvgb://MTIzfGF8Yg=="), -1);
}

TEST_F(StartupTest, FirstStartHandsTheUrlSwitchToTheLinkHandling) {
  struct Case {
    QStringList args;
    QString handed;  // empty: nothing handed over
  };
  const std::vector<Case> cases = {
      {{"-url:abc"}, "abc"},
      {{"/URLabc"}, "abc"},
      {{"-url"}, ""},
      {{"-url", "-min"}, ""},
      {{"mvgb://QUJD"}, "mvgb://QUJD"},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    TBoxProcess box(QString::fromStdString(Box()), c.args);
    const auto window = box.WaitForWindow();
    ASSERT_TRUE(window.has_value());
    if (first) ScreenshotOfBox("first-start");
    first = false;
    const QString output = box.Close(*window);
    QStringList handed;
    for (const QString& line : output.split('\n'))
      if (line.startsWith("DownloadFromUrl ")) handed << line.mid(16);
    EXPECT_EQ(handed, c.handed.isEmpty() ? QStringList{} : QStringList{c.handed}) << output.toStdString();
  }
}

/// Runs the box to its end where no desktop runs: no X11 or Wayland display, no Qt platform chosen.
/// The exit code, or -1 when it crashed or did not end; its error output goes to `output`.
int RunWithoutDisplay(const QString& program, const QStringList& args, QString& output) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  const bool ended = process.waitForFinished(30000);
  output = QString::fromUtf8(process.readAllStandardError());
  if (!ended) process.kill();
  return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST_F(StartupTest, AutomationServerSwitchesWorkWithoutADisplayAndEnd) {
  struct Case {
    const char* argument;
    bool registers;
  };
  const Case cases[] = {{"-RegServer", true}, {"/unregserverperuser", false},
                        {"/REGSERVERPERUSER", true}, {"-unregserver", false}};
  // A window of the box is an endpoint in the runtime folder. The folder is watched while the
  // box runs: a window made and destroyed again before the box ends is seen as well.
  const std::string windows = os::RuntimeDir() + "/windows";
  ASSERT_TRUE(os::ForceDirectories(windows, 0700));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    TFolderWatch watch(windows);
    ASSERT_TRUE(watch.Watching());
    QString output;
    EXPECT_EQ(RunWithoutDisplay(QString::fromStdString(Box()), {c.argument}, output), 0) << output.toStdString();
    EXPECT_EQ(os::AutomationServerPath(kUserRegisterProgId), c.registers ? Box() : "");
    EXPECT_EQ(watch.Made(), std::vector<std::string>{});  // no window was made
  }
  // The watch sees a window when one is made.
  TFolderWatch watch(windows);
  os::MessageEndpoint window(kMainFormClass, kApplicationTitle, [](const os::WindowMessage&) { return 0; });
  ASSERT_TRUE(window.Valid());
  EXPECT_FALSE(watch.Made().empty());
}

/// The files of the runtime folder that were closed or removed, in the order it happened (the
/// kernel queues the events of one watcher in order): "close <name>" and "delete <name>".
class TRuntimeFileEvents {
 public:
  explicit TRuntimeFileEvents(const std::vector<std::string>& folders) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& folder : folders)
      EXPECT_GE(inotify_add_watch(FFd, folder.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE), 0) << folder;
  }
  ~TRuntimeFileEvents() { close(FFd); }
  /// Every event queued so far, added to those read before.
  const std::vector<std::string>& Read() {
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = read(FFd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len ? event->name : "";
        FEvents.push_back(((event->mask & IN_DELETE) ? "delete " : "close ") + name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return FEvents;
  }
  /// The position of the first event, or -1.
  long First(const std::string& event) {
    const auto& events = Read();
    const auto it = std::find(events.begin(), events.end(), event);
    return it == events.end() ? -1 : it - events.begin();
  }
 private:
  int FFd;
  std::vector<std::string> FEvents;
};

// The first box ends while a second one starts. The second either reaches the first (its window
// is still found) or owns the lock together with a window others reach: the first lets the lock
// go only after its window's endpoint is gone.
TEST_F(StartupTest, TheInstanceLockIsHeldUntilTheWindowEndpointIsGone) {
  TBoxProcess first(QString::fromStdString(Box()), {});
  const auto window = first.WaitForWindow();
  ASSERT_TRUE(window.has_value());
  const std::string lockFile = os::NamedMutexFile(kInstanceMutexName);
  const std::filesystem::path endpoint(window->path);
  TRuntimeFileEvents events({std::filesystem::path(lockFile).parent_path(), endpoint.parent_path()});

  // A second box waiting on the lock: the moment the first lets it go, this one takes it and
  // opens its own window's endpoint, then serves it until a message arrives.
  std::atomic<int> endpointOpened{-1};
  std::atomic<uint32_t> received{0};
  std::thread second([&] {
    const int fd = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
      endpointOpened = 0;
      return;
    }
    os::MessageEndpoint* self = nullptr;
    os::MessageEndpoint endpoint(kMainFormClass, kApplicationTitle, [&](const os::WindowMessage& m) {
      received = m.msg;
      self->Quit();
      return int64_t{0};
    });
    self = &endpoint;
    endpointOpened = endpoint.Valid() ? 1 : 0;
    if (endpoint.Valid()) endpoint.Run(30000);
    close(fd);
  });
  first.Close(*window);
  first.Kill();  // ended in any case: the lock is free now, and the second box waits no longer
  EXPECT_TRUE(test::WaitUntil([&] { return endpointOpened != -1; }, 20000));
  // The order in which the first box gave both up: the endpoint's socket went before the lock.
  const long endpointGone = events.First("delete " + endpoint.filename().string());
  const long lockFreed = events.First("close " + std::filesystem::path(lockFile).filename().string());
  EXPECT_TRUE(endpointGone >= 0 && lockFreed > endpointGone) << testing::PrintToString(events.Read());
  EXPECT_EQ(endpointOpened, 1) << "the lock came free while the first box's window was still there";
  const auto owner = os::FindWindow(kMainFormClass, kApplicationTitle);
  EXPECT_TRUE(owner && os::PostMessage(*owner, WM_SHOW_BOX, 0, 0));
  second.join();
  EXPECT_EQ(received, WM_SHOW_BOX);
}

// A runtime folder that is not the user's alone (another user made it first, it is open to
// everyone, it is a link): the box says why and ends with a failure, taking no lock and making no
// window there.
// The session (logging out) or a terminal asks the box to end by a signal: it ends the way closing
// its window does, through its shutdown, and leaves no window endpoint behind.
TEST_F(StartupTest, ASignalToEndTakesTheNormalWayOut) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    TBoxProcess box(QString::fromStdString(Box()), {});
    const auto window = box.WaitForWindow();
    ASSERT_TRUE(window.has_value());
    ASSERT_EQ(kill(static_cast<pid_t>(box.Process().processId()), signal), 0);
    ASSERT_TRUE(box.Process().waitForFinished(20000));
    EXPECT_EQ(box.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(box.Process().exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(window->path));
    EXPECT_FALSE(os::FindWindow(kMainFormClass, kApplicationTitle).has_value());
  }
}

TEST_F(StartupTest, RefusesARuntimeFolderThatIsNotItsOwn) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
  };
  const std::vector<Case> cases = {
      {"another user's", [](const std::string& folder) {
         ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
         ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
         ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
       }},
      {"ours but open to everyone", [](const std::string& folder) {
         ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
         ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
       }},
      {"a link", [](const std::string& folder) {
         ASSERT_EQ(symlink(test::NewTempDir("elsewhere").c_str(), folder.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another user's" && geteuid() != 0) continue;  // needs root
    const std::string session = test::NewTempDir("session");
    const std::string folder = session + "/mvgamebox";
    c.prepare(folder);
    QProcess box;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(session));
    if (env.value("DISPLAY").isEmpty()) env.insert("QT_QPA_PLATFORM", "offscreen");
    box.setProcessEnvironment(env);
    box.start(QString::fromStdString(Box()), {});
    const bool ended = box.waitForFinished(30000);
    if (!ended) {
      box.kill();
      box.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the box kept running";
    EXPECT_EQ(box.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(box.exitCode(), 0);
    const std::string said = QString::fromUtf8(box.readAllStandardError()).toStdString();
    EXPECT_NE(said.find("runtime folder"), std::string::npos) << said;
    EXPECT_NE(said.find(folder), std::string::npos) << said;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(folder + "/mutex", ec));
    EXPECT_FALSE(std::filesystem::exists(folder + "/windows", ec));
  }
}

/// Starts the box in `folder`, waits for its window, closes it.
void StartAndClose(const std::string& folder) {
  TBoxProcess box(QString::fromStdString(folder + "MvGameBox"), {});
  const auto window = box.WaitForWindow();
  ASSERT_TRUE(window.has_value());
  box.Close(*window);
}

std::vector<text::Json> BrokerCalls(const std::string& log) {
  std::vector<text::Json> calls;
  const std::string all = test::ReadFile(log);
  size_t start = 0;
  for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
    if (auto line = text::ParseJson(all.substr(start, end - start))) calls.push_back(*line);
  return calls;
}

// Every start that runs makes the box the handler of its links, done when its window can be
// found; a start without one of the two libraries it cannot run without refuses before anything
// of the kind, with the library's name, and makes no window.
TEST_F(StartupTest, AStartRegistersTheLinkHandlerUnlessALibraryIsMissing) {
  const std::string handler = os::RoamingAppDataDir() + "/applications/mvgb-mvgb-handler.desktop";
  for (const char* missing : {"", "libMvUser.so", "libNxDownloader.so"}) {
    SCOPED_TRACE(missing);
    std::filesystem::remove(handler);
    const std::string folder = test::CopyProgramDir();
    if (*missing) {
      ASSERT_TRUE(std::filesystem::remove(folder + missing));
    }
    TBoxProcess box(QString::fromStdString(folder + "MvGameBox"), {});
    if (!*missing) {
      const auto window = box.WaitForWindow();
      ASSERT_TRUE(window.has_value());
      EXPECT_NE(test::ReadFile(handler).find("MimeType=x-scheme-handler/mvgb;"), std::string::npos);
      box.Close(*window);
      continue;
    }
    // The refusal is said on the error output, then shown in a message window the box waits on.
    QString said;
    EXPECT_TRUE(test::WaitUntil([&] {
      box.Process().waitForReadyRead(100);
      said += QString::fromUtf8(box.Process().readAllStandardError());
      return said.contains(QStringLiteral("%1 cannot be loaded").arg(missing));
    }, 20000)) << said.toStdString();
    EXPECT_EQ(box.Process().state(), QProcess::Running);
    EXPECT_FALSE(os::FindWindow(kMainFormClass, kApplicationTitle).has_value());
    EXPECT_FALSE(std::filesystem::exists(handler));
    box.Kill();
  }
}

TEST_F(StartupTest, WithoutTheCoreModuleNoVersionIsWritten) {
  // A working broker, but no core module beside the box: the box starts and records nothing.
  const std::string log = test::NewTempDir("broker") + "/calls.txt";
  setenv("MVGB_RECORDING_BROKER_LOG", log.c_str(), 1);
  ASSERT_TRUE(os::RegisterAutomationServer("MvGameBox.Manager", MVGB_STAND_INS_DIR "/libRecordingBroker.so"));
  const std::string folder = test::CopyProgramDir();
  std::filesystem::remove(folder + "libMvCore.so");
  StartAndClose(folder);
  StartAndClose(folder);
  os::UnregisterAutomationServer("MvGameBox.Manager");
  unsetenv("MVGB_RECORDING_BROKER_LOG");
  for (const auto& call : BrokerCalls(log)) EXPECT_NE(text::JsonString(call, "api").rfind("System.Registry.", 0), 0u);
  os::Registry registry(os::RegistryRoot::CurrentUser);
  EXPECT_FALSE(registry.ReadInteger(kVersionKey, "VersionNumber").has_value());
  EXPECT_FALSE(registry.ReadString(kVersionKey, "Version").has_value());
}

// The box's side of the version record, against stand-ins of the core module and the broker.
TEST_F(StartupTest, VersionIsWrittenThroughTheBrokerWithTheWholeReply) {
  const std::string log = test::NewTempDir("broker") + "/calls.txt";
  setenv("MVGB_RECORDING_BROKER_LOG", log.c_str(), 1);
  RecordVersion();  // no core module bound yet: nothing, silently
  EXPECT_TRUE(BrokerCalls(log).empty());

  ASSERT_TRUE(os::RegisterAutomationServer("MvGameBox.Manager", MVGB_STAND_INS_DIR "/libRecordingBroker.so"));
  // A program folder with the core module, the box started as a real process.
  const std::string folder = test::CopyProgramDir();
  std::filesystem::copy_file(MVGB_STAND_INS_DIR "/core/libMvCore.so", folder + "libMvCore.so",
                             std::filesystem::copy_options::overwrite_existing);
  // The updater reads the recorded version: it starts only once the version is written. This one
  // notes its start in the same log.
  test::WriteFile(folder + "Update", "#!/bin/sh\necho '{\"api\":\"Update started\"}' >> \"$MVGB_RECORDING_BROKER_LOG\"\n");
  std::filesystem::permissions(folder + "Update", std::filesystem::perms::owner_all);
  StartAndClose(folder);
  EXPECT_TRUE(test::WaitUntil([&] { return test::ReadFile(log).find("Update started") != std::string::npos; }));
  os::UnregisterAutomationServer("MvGameBox.Manager");
  unsetenv("MVGB_RECORDING_BROKER_LOG");

  std::vector<text::Json> calls;
  for (const auto& c : BrokerCalls(log))
    if (text::JsonString(c, "api").rfind("System.Registry.", 0) == 0 || text::JsonString(c, "api") == "Update started")
      calls.push_back(c);
  ASSERT_EQ(calls.size(), 3u) << test::ReadFile(log);
  EXPECT_EQ(text::JsonString(calls[2], "api"), "Update started");
  EXPECT_EQ(text::JsonString(calls[0], "api"), "System.Registry.WriteInteger");
  EXPECT_EQ(text::JsonString(calls[1], "api"), "System.Registry.WriteString");
  const auto integer = text::ParseJson(text::JsonString(calls[0], "args"));
  const auto string = text::ParseJson(text::JsonString(calls[1], "args"));
  ASSERT_TRUE(integer && string);
  // One object carries both writes: the Version reply's own members travel along.
  const text::Json first = {{"versionNumber", 201306251}, {"version", "5.2.0"}, {"result", true},
                            {"key", "HKEY_CURRENT_USER\\Software\\Ordavo\\MvGameBox"},
                            {"value", 201306251}, {"name", "VersionNumber"}};
  text::Json second = first;
  second["value"] = "5.2.0";
  second["name"] = "Version";
  EXPECT_EQ(*integer, first);
  EXPECT_EQ(*string, second);
}

TEST_F(StartupTest, VersionAppearsFromTheSecondStartOn) {
  for (const char* part : {"libMvCore.so", "libManager.so", "regsvr"})
    if (!os::FileExists(test::ProgramDir() + part))
      GTEST_SKIP() << part << " is not built yet: the version record needs the core module and the broker";
  const std::string folder = test::CopyProgramDir();
  os::Registry registry(os::RegistryRoot::CurrentUser);
  StartAndClose(folder);
  // The broker is registered after the version step: nothing recorded on the very first start.
  EXPECT_FALSE(registry.ReadInteger(kVersionKey, "VersionNumber").has_value());
  ASSERT_TRUE(test::WaitUntil([] { return !os::AutomationServerPath("MvGameBox.Manager").empty(); }, 10000));
  StartAndClose(folder);
  EXPECT_EQ(registry.ReadInteger(kVersionKey, "VersionNumber"), 201306251);
  EXPECT_EQ(registry.ReadString(kVersionKey, "Version"), std::string("5.2.0"));
}

}  // namespace
