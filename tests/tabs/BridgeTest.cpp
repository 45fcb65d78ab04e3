// The page bridge: trusted pages (the content server's origin, the local pages) get "mvbox" and
// can call the core module through it; every other origin gets no channel at all, also when one
// browser moves between them, and a trusted page keeps its bridge while it stays shown.
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TabsTestSupport.h"
#include "ConfigModule.h"
#include "TestSupport.h"
#include "broker/BrokerClient.h"
#include "channel/PageApiChannel.h"
#include "platform/Automation.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/WindowMessages.h"
#include "shell/BoxMessages.h"
#include "shell/MvCore.h"
#include "shell/ProductFolders.h"
#include "shell/tabs/BoxWebPage.h"
#include "shell/tabs/BridgeGate.h"
#include "shell/tabs/BrowserTabs.h"
#include "shell/tabs/PageBridge.h"
#include "shell/tabs/TabItem.h"
#include "shell/tabs/TrustedOrigins.h"

namespace mvgb::box {
namespace {

using test::WaitUntil;

// Reports into the title: the core module's reply when the bridge came, else what the page saw.
constexpr const char* kBridgePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>wait</title></head>
<body><script>
document.addEventListener("mvboxready", function () {
  mvbox.callApi("Version", "", function (reply) { document.title = "reply " + reply; });
});
setTimeout(function () {
  if (!window.mvbox) document.title = "none " + (typeof window.mvbox) + " " + (typeof qt);
}, 1500);
</script></body></html>)";

// An untrusted page that tells its server ("/seen") as soon as it sees the channel or the bridge.
constexpr const char* kWatchingPage = R"(<!DOCTYPE html><html><head><title>watching</title></head><body><script>
var told = false;
setInterval(function () {
  if (!told && (typeof qt !== "undefined" || window.mvbox)) { told = true; new Image().src = "/seen"; }
}, 5);
</script></body></html>)";

/// tabs_page_server serving one page on 127.0.0.1, started as this user or as uid 65534 (the child
/// drops to that user between fork and exec, so it listens as that user).
class TPageServer {
 public:
  TPageServer(int port, const std::string& page, bool asOtherUser) {
    const std::string program = test::TestProgramDir() + "tabs_page_server";
    const std::string portText = std::to_string(port);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(portText.c_str()),
                          const_cast<char*>(page.c_str()), nullptr};
    int out[2];
    if (pipe(out) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      constexpr uid_t kOtherUser = 65534;
      if (dup2(out[1], STDOUT_FILENO) < 0) _exit(126);
      if (asOtherUser && (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                          setresuid(kOtherUser, kOtherUser, kOtherUser) != 0))
        _exit(126);
      execv(argv[0], argv);
      _exit(127);
    }
    close(out[1]);
    std::string said;
    char c = 0;
    while (FPid > 0) {
      const ssize_t n = read(out[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') break;
      said += c;
    }
    close(out[0]);
    FPort = std::atoi(said.c_str());
  }
  ~TPageServer() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  /// The port it listens on; 0 when it did not start.
  int Port() const { return FPort; }

 private:
  pid_t FPid = -1;
  int FPort = 0;
};

struct BridgeTest : ::testing::Test {
  void SetUp() override {
    test::TabsTestApp();
    TMvCore::Load();
    trusted.SetPage("/bridge.html", kBridgePage);
    other.SetPage("/bridge.html", kBridgePage);
    test::UseContentServer(trusted.Origin());
    tabs = std::make_unique<TBrowserTabs>();
    tabs->TabControl()->resize(800, 500);
    tabs->TabControl()->show();
  }
  /// Waits for the page's report (after its load finished, so an earlier page's title is not taken).
  /// Where the bridge is expected, its reply is waited for: on a busy machine the page's own look
  /// after 1.5 s may say "none" before the bridge has come, and the reply follows.
  QString Report(QWebEngineView* browser, QSignalSpy& finished, bool bridgeExpected) {
    WaitUntil([&] { return finished.count() > 0; });
    finished.clear();
    WaitUntil([&] {
      const QString title = browser->title();
      return title.startsWith("reply") || (!bridgeExpected && title.startsWith("none"));
    });
    return browser->title();
  }
  test::TTestSite trusted;
  test::TTestSite other;
  std::unique_ptr<TBrowserTabs> tabs;
};

TEST_F(BridgeTest, TrustedOriginCallsTheCoreModuleOthersHaveNoBridge) {
  TTabItem* tab = tabs->OpenTabItem("Web", 0, QString::fromStdString(trusted.Url("/bridge.html")), "桥");
  QWebEngineView* browser = tab->Browser;
  QSignalSpy finished(browser, &QWebEngineView::loadFinished);
  const QString reply = Report(browser, finished, true);
  EXPECT_TRUE(reply.startsWith("reply ")) << reply.toStdString();
  EXPECT_TRUE(reply.contains("201306251")) << reply.toStdString();
  // Exactly the four methods.
  EXPECT_EQ(test::RunScript(browser->page(), "Object.keys(mvbox).sort().join(',')").toString().toStdString(),
            "callApi,listGames,runGame,uninstallGame");
  EXPECT_EQ(test::RunScript(browser->page(), "typeof QWebChannel").toString().toStdString(), "undefined");

  // The same page from another origin, in the same browser: no bridge and no channel transport.
  browser->load(QUrl(QString::fromStdString(other.Url("/bridge.html"))));
  EXPECT_EQ(Report(browser, finished, false).toStdString(), "none undefined undefined");
  // Back on the trusted origin the bridge is there again.
  browser->load(QUrl(QString::fromStdString(trusted.Url("/bridge.html?again"))));
  const QString again = Report(browser, finished, true);
  EXPECT_TRUE(again.startsWith("reply ")) << again.toStdString();
  // The page itself moves to the other origin, and back.
  browser->page()->runJavaScript(QString("location.href = '%1';").arg(other.Url("/bridge.html?moved").c_str()));
  EXPECT_EQ(Report(browser, finished, false).toStdString(), "none undefined undefined");
  browser->page()->runJavaScript(QString("location.href = '%1';").arg(trusted.Url("/bridge.html?back").c_str()));
  const QString back = Report(browser, finished, true);
  EXPECT_TRUE(back.startsWith("reply ")) << back.toStdString();

  // A tab opened on the other origin directly.
  TTabItem* foreign = tabs->OpenTabItem("Web", 0, QString::fromStdString(other.Url("/bridge.html")), "外");
  QSignalSpy foreignFinished(foreign->Browser, &QWebEngineView::loadFinished);
  EXPECT_EQ(Report(foreign->Browser, foreignFinished, false).toStdString(), "none undefined undefined");
}

// The document exists from its first bytes on, and the channel connects while the rest of the page
// is still on its way: the page's listener, parsed later, still hears "mvboxready".
TEST_F(BridgeTest, ReadyEventReachesAListenerParsedLater) {
  const std::string page = kBridgePage;
  const size_t body = page.find("<body>") + std::string("<body>").size();
  trusted.SetPausedPage("/paused.html", page.substr(0, body), page.substr(body), 1000);
  TTabItem* tab = tabs->OpenTabItem("Web", 0, QString::fromStdString(trusted.Url("/paused.html")), "慢");
  QSignalSpy finished(tab->Browser, &QWebEngineView::loadFinished);
  const QString reply = Report(tab->Browser, finished, true);
  EXPECT_TRUE(reply.startsWith("reply ")) << reply.toStdString();
}

// While a navigation from an untrusted page to the trusted origin is under way, the untrusted page
// is still shown and running: it must not see the channel, however the navigation started.
TEST_F(BridgeTest, APageLeavingForTheTrustedOriginNeverSeesTheChannel) {
  other.SetPage("/leaving.html", kWatchingPage);
  trusted.SetPausedPage("/late.html", "", kBridgePage, 1500);
  const bool pageMovesItself[] = {true, false};
  for (const bool byPage : pageMovesItself) {
    SCOPED_TRACE(byPage ? "the page moves itself" : "the box moves it");
    const QString leaving = QString::fromStdString(other.Url("/leaving.html?") + (byPage ? "page" : "box"));
    const QString late = QString::fromStdString(trusted.Url("/late.html?") + (byPage ? "page" : "box"));
    const int kind = byPage ? 7 : 8;
    TTabItem* tab = tabs->OpenTabItem("Web", kind, leaving, "离开");
    QSignalSpy finished(tab->Browser, &QWebEngineView::loadFinished);
    ASSERT_TRUE(WaitUntil([&] { return finished.count() > 0; }));
    finished.clear();
    if (byPage)
      tab->Browser->page()->runJavaScript(QString("location.href = '%1';").arg(late));
    else
      EXPECT_EQ(tabs->OpenTabItem("Web", kind, late, "到达"), tab);  // the tab of that kind, re-navigated
    const QString reply = Report(tab->Browser, finished, true);
    EXPECT_TRUE(reply.startsWith("reply ")) << reply.toStdString();
    EXPECT_EQ(other.Requests("/seen"), 0);
  }
}

// A trusted page's navigation to another origin that is replaced by a second one before it
// answers: the end of the first must not give the channel back while the second is under way.
TEST_F(BridgeTest, AReplacedNavigationLeavesNoChannelForTheNextDocument) {
  other.SetPausedPage("/slow.html", "", kBridgePage, 1500);
  other.SetAnswer("/empty", 204, {});
  trusted.SetPage("/keep.html", R"(<!DOCTYPE html><html><head><title>wait</title></head><body>
<script>document.addEventListener("mvboxready", function () { document.title = "ready"; });</script></body></html>)");
  const char* const replacements[] = {
      "location.href = '%1/slow.html?1'; setTimeout(function () { location.href = '%1/slow.html?1'; }, 300);",
      "location.href = '%1/empty'; setTimeout(function () { location.href = '%1/slow.html?2'; }, 0);",
  };
  int n = 0;
  for (const char* script : replacements) {
    SCOPED_TRACE(script);
    const QString shown = QString::fromStdString(trusted.Url("/keep.html?") + std::to_string(++n));
    TTabItem* tab = tabs->OpenTabItem("Web", 0, shown, "换");
    ASSERT_TRUE(WaitUntil([&] { return tab->Browser->title() == "ready"; }));
    QSignalSpy finished(tab->Browser, &QWebEngineView::loadFinished);
    tab->Browser->page()->runJavaScript(QString(script).arg(QString::fromStdString(other.Origin())));
    EXPECT_EQ(Report(tab->Browser, finished, false).toStdString(), "none undefined undefined");
  }
}

// An untrusted page whose navigation to the trusted origin brings no new document stays shown and
// never sees the channel or the bridge.
TEST_F(BridgeTest, AnUntrustedPageStayingAfterANavigationToTheTrustedOriginNeverSeesTheChannel) {
  other.SetPage("/staying.html", kWatchingPage);
  trusted.SetAnswer("/empty", 204, {});
  TTabItem* tab = tabs->OpenTabItem("Web", 0, QString::fromStdString(other.Url("/staying.html")), "留");
  auto* page = static_cast<TBoxWebPage*>(tab->Browser->page());
  QSignalSpy loaded(tab->Browser, &QWebEngineView::loadFinished);
  ASSERT_TRUE(WaitUntil([&] { return loaded.count() > 0; }));
  loaded.clear();
  page->runJavaScript(QString("location.href = '%1';").arg(trusted.Url("/empty").c_str()));
  ASSERT_TRUE(WaitUntil([&] { return trusted.Requests("/empty") > 0 && loaded.count() > 0; }));
  // Time for the page to look a few more times.
  WaitUntil([&] { return other.Requests("/seen") > 0; }, 500);
  EXPECT_EQ(other.Requests("/seen"), 0);
  EXPECT_EQ(test::RunScript(page, "typeof qt + ' ' + typeof mvbox").toString().toStdString(), "undefined undefined");
}

// A trusted page starts a navigation that brings no new document (an empty answer, a file sent as
// an attachment, a navigation the page stops itself): the page stays and keeps its bridge.
TEST_F(BridgeTest, ATrustedPageKeepsItsBridgeWhenItsNavigationBringsNoDocument) {
  other.SetAnswer("/empty", 204, {});
  other.SetAnswer("/game.zip", 200, {{"Content-Disposition", "attachment; filename=game.zip"}}, "PK");
  other.SetPausedPage("/slow.html", "", kBridgePage, 3000);
  trusted.SetPage("/keep.html", R"(<!DOCTYPE html><html><head><title>wait</title></head><body><script>
document.addEventListener("mvboxready", function () { document.title = "ready"; });
function callAgain() {
  mvbox.callApi("Version", "", function (reply) { document.title = "reply " + reply; });
}
</script></body></html>)");
  struct TCase {
    const char* Path;
    bool stopped;  // the page stops the navigation itself once its request is out
  };
  const TCase cases[] = {{"/empty", false}, {"/game.zip", false}, {"/slow.html", true}};
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    const QString shown = QString::fromStdString(trusted.Url("/keep.html?") + std::to_string(++n));
    TTabItem* tab = tabs->OpenTabItem("Web", 0, shown, "留");
    ASSERT_TRUE(WaitUntil([&] { return tab->Browser->title() == "ready"; }));
    const QString target = QString::fromStdString(other.Url(c.Path));
    auto ended = std::make_shared<bool>(false);  // the navigation's end: stopped, failed or done
    QObject::connect(tab->Browser->page(), &QWebEnginePage::loadingChanged, tab,
                     [ended, target](const QWebEngineLoadingInfo& info) {
                       if (info.url() == QUrl(target) && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                         *ended = true;
                     });
    const int before = other.Requests(c.Path);
    tab->Browser->page()->runJavaScript(QString("location.href = '%1';").arg(target));
    ASSERT_TRUE(WaitUntil([&] { return other.Requests(c.Path) > before; }));
    if (c.stopped) tab->Browser->page()->runJavaScript("window.stop();");  // the answer is held back meanwhile
    ASSERT_TRUE(WaitUntil([&] { return *ended; }));
    EXPECT_EQ(tab->Browser->url().toString(), shown);
    tab->Browser->page()->runJavaScript("callAgain();");
    EXPECT_TRUE(WaitUntil([&] { return tab->Browser->title().startsWith("reply "); }));
    EXPECT_TRUE(tab->Browser->title().contains("201306251")) << tab->Browser->title().toStdString();
  }
}

// Any local user may listen on the content server's loopback port (while the portal is down, say):
// the pages of that server get no bridge. The same port served by this user's server does.
TEST_F(BridgeTest, ALoopbackContentServerOfAnotherUserGetsNoBridge) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can serve as another user";
  auto foreign = std::make_unique<TPageServer>(0, kBridgePage, true);
  const int port = foreign->Port();
  ASSERT_GT(port, 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  test::UseContentServer(origin);
  TTabItem* tab = tabs->OpenTabItem("Web", 0, QString::fromStdString(origin + "/bridge.html"), "端口");
  QSignalSpy finished(tab->Browser, &QWebEngineView::loadFinished);
  EXPECT_EQ(Report(tab->Browser, finished, false).toStdString(), "none undefined undefined");

  foreign.reset();
  TPageServer own(port, kBridgePage, false);
  ASSERT_EQ(own.Port(), port);
  tab->Browser->load(QUrl(QString::fromStdString(origin + "/bridge.html?own")));
  const QString reply = Report(tab->Browser, finished, true);
  EXPECT_TRUE(reply.startsWith("reply ")) << reply.toStdString();
}

// Names of the loopback addresses other than their usual forms reach the same server: the
// unspecified address (a connection to it goes to this machine) and names under "localhost"
// (the browser answers them itself). Another user's server behind them gets no bridge either.
TEST_F(BridgeTest, OtherNamesOfTheLoopbackAddressGetNoBridgeFromAnotherUsersServer) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can serve as another user";
  auto foreign = std::make_unique<TPageServer>(0, kBridgePage, true);
  const int port = foreign->Port();
  ASSERT_GT(port, 0);
  const auto originOf = [port](const char* host) { return std::string("http://") + host + ":" + std::to_string(port); };
  for (const char* host : {"0.0.0.0", "portal.localhost", "localhost."}) {
    SCOPED_TRACE(host);
    test::UseContentServer(originOf(host));
    TTabItem* tab = tabs->OpenTabItem("Web", 0, QString::fromStdString(originOf(host) + "/bridge.html"), "端口");
    QSignalSpy finished(tab->Browser, &QWebEngineView::loadFinished);
    EXPECT_EQ(Report(tab->Browser, finished, false).toStdString(), "none undefined undefined");
  }
  // The same names for this user's own server: its pages have the bridge.
  foreign.reset();
  TPageServer own(port, kBridgePage, false);
  ASSERT_EQ(own.Port(), port);
  test::UseContentServer(originOf("portal.localhost"));
  TTabItem* tab = tabs->OpenTabItem("Web", 0, QString::fromStdString(originOf("portal.localhost") + "/bridge.html?own"), "自己");
  QSignalSpy finished(tab->Browser, &QWebEngineView::loadFinished);
  const QString reply = Report(tab->Browser, finished, true);
  EXPECT_TRUE(reply.startsWith("reply ")) << reply.toStdString();
}

TEST_F(BridgeTest, LocalPagesAreTrustedOtherFilesAreNot) {
  TTabItem* home = tabs->OpenTabItem("Web", 0, QUrl::fromLocalFile(TBrowserTabs::LocalHomePage()).toString(), "本地");
  EXPECT_TRUE(WaitUntil([&] {
    return test::RunScript(home->Browser->page(), "typeof window.mvbox").toString() == "object";
  }));
  // Without a broker the list is empty.
  EXPECT_TRUE(WaitUntil([&] {
    return test::RunScript(home->Browser->page(), "document.getElementById('games').textContent")
        .toString()
        .contains(QString::fromUtf8("还没有安装游戏"));
  }));
  const std::string page = test::NewTempDir("page") + "/bridge.html";
  test::WriteFile(page, kBridgePage);
  TTabItem* file = tabs->OpenTabItem("Web", 0, QUrl::fromLocalFile(QString::fromStdString(page)).toString(), "文件");
  QSignalSpy finished(file->Browser, &QWebEngineView::loadFinished);
  EXPECT_EQ(Report(file->Browser, finished, false).toStdString(), "none undefined undefined");
}

// Reports in its title what it could read from the disk: its own script, a file beside it and a
// file elsewhere (OTHER) by XMLHttpRequest, by fetch and in a frame.
constexpr const char* kReadingPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>wait</title>
<script src="own.js"></script></head><body><script>
function xhr(u) {
  try { var x = new XMLHttpRequest(); x.open("GET", u, false); x.send(); return x.responseText.trim() || "empty"; }
  catch (e) { return "refused"; }
}
var seen = ["script=" + (window.ownScript || "none"), "own=" + xhr("own.txt"), "other=" + xhr("OTHER")];
// A frame of the file: the page looks into it until its document has text or two seconds passed
// (a refused frame loads nothing the page may see).
function frame(u) {
  return new Promise(function (done) {
    var f = document.createElement("iframe"), looks = 0;
    f.src = u;
    document.body.appendChild(f);
    var look = function () {
      var text = "";
      try { text = f.contentDocument && f.contentDocument.body ? f.contentDocument.body.textContent.trim() : ""; }
      catch (e) { return done("refused"); }
      if (text) return done(text);
      if (++looks >= 20) return done("refused");
      setTimeout(look, 100);
    };
    look();
  });
}
function image(u) {
  return new Promise(function (done) {
    var i = new Image();
    i.onload = function () { done("shown"); };
    i.onerror = function () { done("refused"); };
    i.src = u;
  });
}
fetch("OTHER").then(function (r) { return r.text(); }).then(function (t) { return t.trim(); }, function () { return "refused"; })
  .then(function (t) { seen.push("fetch=" + t); return frame("OTHER"); })
  .then(function (t) { seen.push("frame=" + t); return image("IMAGE"); })
  .then(function (t) { seen.push("image=" + t); document.title = "read " + seen.join(" "); });
</script></body></html>)";

/// Sets the box's program folder for one test and back to the build's afterwards.
struct TProgramFolder {
  explicit TProgramFolder(const std::string& folder) { SetProgramDirForTesting(folder); }
  ~TProgramFolder() { SetProgramDirForTesting(test::ProgramDir()); }
};

// A file:// page reads no other local file; the local pages still load their own files, and only
// those, besides pictures (the games' icons).
TEST_F(BridgeTest, FilePagesReadOnlyTheLocalPagesOwnFiles) {
  const std::string secret = test::NewTempDir("secret") + "/secret.txt";
  test::WriteFile(secret, "SECRET");
  // A game's icon lies in its game folder: the local pages show it, other file pages do not.
  const std::string icon = test::NewTempDir("game") + "/icon.png";
  test::WriteFile(icon, QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
                                               "YPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==").toStdString());
  const QString page = QString::fromUtf8(kReadingPage)
                           .replace("OTHER", QUrl::fromLocalFile(QString::fromStdString(secret)).toString())
                           .replace("IMAGE", QUrl::fromLocalFile(QString::fromStdString(icon)).toString());
  const auto writePage = [&page](const std::string& folder) {
    test::WriteFile(folder + "/reading.html", page.toStdString());
    test::WriteFile(folder + "/own.js", "window.ownScript = 'own';");
    test::WriteFile(folder + "/own.txt", "OWN");
  };
  const auto read = [this](const std::string& file) {
    TTabItem* tab = tabs->OpenTabItem("Web", 0, QUrl::fromLocalFile(QString::fromStdString(file)).toString(), "读");
    WaitUntil([&] { return tab->Browser->title().startsWith("read "); });
    return std::make_pair(tab, tab->Browser->title().toStdString());
  };
  // A page elsewhere on the disk: nothing at all.
  const std::string elsewhere = test::NewTempDir("downloaded");
  writePage(elsewhere);
  EXPECT_EQ(read(elsewhere + "/reading.html").second, "read script=none own=refused other=refused fetch=refused frame=refused image=refused");

  // A local page (in a private program folder's html/): its own files, nothing else, and the bridge.
  const std::string program = test::NewTempDir("program");
  ASSERT_TRUE(std::filesystem::create_directories(program + "/html/index"));
  writePage(program + "/html/index");
  TProgramFolder local(program);
  const auto [tab, seen] = read(program + "/html/index/reading.html");
  EXPECT_EQ(seen, "read script=own own=OWN other=refused fetch=refused frame=refused image=shown");
  EXPECT_TRUE(WaitUntil([&, tab = tab] {
    return test::RunScript(tab->Browser->page(), "typeof window.mvbox").toString() == "object";
  }));
}

/// The real broker, registered from a private copy of the program folder (its database lives there).
struct GamesBridgeTest : ::testing::Test {
  void SetUp() override {
    test::TabsTestApp();
    test::UseContentServer("http://127.0.0.1:1");
    const std::string folder = test::CopyProgramDir();
    auto regsvr = os::Process::Spawn({folder + "regsvr", "-s", folder + "libManager.so"}, folder);
    ASSERT_TRUE(regsvr);
    ASSERT_EQ(regsvr->Wait(), 0);
  }
  void TearDown() override { os::UnregisterAutomationServer(broker::kBrokerProgId); }
  static text::Json Parse(const QString& text) {
    auto parsed = text::ParseJson(text.toStdString());
    return parsed ? *parsed : text::Json();
  }
  static void SetGamesFolder(const std::string& folder) { test::SetGamesFolder(ProgramDir(), folder); }
};

TEST_F(GamesBridgeTest, ListRunAndUninstallInstalledGames) {
  const std::string gamesFolder = test::NewTempDir("games");
  SetGamesFolder(gamesFolder);
  const std::string game = gamesFolder + "/测试游戏";
  std::filesystem::create_directories(game);
  const std::string marker = test::NewTempDir("marker") + "/ran.txt";
  test::WriteFile(game + "/start.sh", "#!/bin/sh\necho ran > \"$1\"\n");
  const text::Json record = {{"type", "ExeGame"},       {"id", 7},         {"name", "测试游戏"},
                             {"fullFileName", game + "/start.sh"},     {"parameters", "\"" + marker + "\""},
                             {"gameDirectory", game},   {"workDirectory", game}, {"icon", ""},
                             {"createTime", 1}};
  ASSERT_TRUE(broker::UpdateItem(record));
  TPageBridge bridge;
  const text::Json games = Parse(bridge.listGames());
  ASSERT_TRUE(games.is_array());
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0]["name"], "测试游戏");

  // The local home page lists it.
  TBrowserTabs tabs;
  TTabItem* home = tabs.OpenTabItem("Web", 0, QUrl::fromLocalFile(TBrowserTabs::LocalHomePage()).toString(), "我的游戏");
  EXPECT_TRUE(WaitUntil([&] {
    return test::RunScript(home->Browser->page(), "document.getElementById('games').textContent")
        .toString()
        .contains(QString::fromUtf8("测试游戏"));
  }));

  // Only a recorded id starts anything.
  EXPECT_EQ(Parse(bridge.runGame("8"))["result"], false);
  EXPECT_EQ(Parse(bridge.runGame(" ; rm -rf /"))["result"], false);
  EXPECT_EQ(Parse(bridge.runGame("7"))["result"], true);
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }, 10000));

  EXPECT_EQ(Parse(bridge.uninstallGame("7"))["result"], true);
  EXPECT_FALSE(std::filesystem::exists(game));
  EXPECT_EQ(Parse(bridge.listGames()), text::Json::array());
  EXPECT_EQ(Parse(bridge.uninstallGame("7"))["result"], false);

  // A record naming a folder that holds no game (here the home folder's parent) removes nothing
  // and stays.
  const std::string homeFolder = os::HomeDir();
  test::WriteFile(homeFolder + "/.bashrc", "mine");
  text::Json hostile = record;
  hostile["id"] = 9;
  hostile["gameDirectory"] = std::filesystem::path(homeFolder).parent_path().string();
  ASSERT_TRUE(broker::UpdateItem(hostile));
  EXPECT_EQ(Parse(bridge.uninstallGame("9"))["result"], false);
  EXPECT_EQ(test::ReadFile(homeFolder + "/.bashrc"), "mine");
  EXPECT_EQ(Parse(bridge.listGames()).size(), 1u);
}

/// The box's window as the core module finds it, answering on a thread of its own: what reaches it
/// is what a page asked of the box. (The core module, loaded in this process, waits for the window's
/// answer on the thread that called it: a window of that same thread could never answer.)
class TBoxWindowStandIn {
 public:
  TBoxWindowStandIn() {
    FThread = std::thread([this] {
      os::MessageEndpoint window(kMainFormClass, kApplicationTitle, [this](const os::WindowMessage& m) -> int64_t {
        std::lock_guard hold(FLock);
        if (m.msg == os::WM_COPYDATA) FRequests.push_back(channel::ReadCopyDataText(m.data));
        return 1;
      });
      {
        std::lock_guard hold(FLock);
        FWindow = &window;
        FValid = window.Valid();
        FReady = true;
      }
      FChanged.notify_all();
      if (FValid) window.Run();
      std::lock_guard hold(FLock);
      FWindow = nullptr;
    });
    std::unique_lock hold(FLock);
    FChanged.wait(hold, [this] { return FReady; });
  }
  ~TBoxWindowStandIn() {
    {
      std::lock_guard hold(FLock);
      if (FWindow) FWindow->Quit();
    }
    FThread.join();
  }
  bool Valid() const {
    std::lock_guard hold(FLock);
    return FValid;
  }
  /// Whether a request holding `text` has come.
  bool Asked(const std::string& text) const {
    std::lock_guard hold(FLock);
    return std::any_of(FRequests.begin(), FRequests.end(),
                       [&](const std::string& r) { return r.find(text) != std::string::npos; });
  }

 private:
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  os::MessageEndpoint* FWindow = nullptr;
  bool FReady = false;
  bool FValid = false;
  std::vector<std::string> FRequests;
  std::thread FThread;
};

// A page that speaks the bridge's own document events without being given the bridge: it sends
// "mvbox-call" events for every method (opening a tab, a download, listing, running and removing
// the games named in its address), raises "mvboxready" itself, and tells its server about every
// "mvbox-reply" and every bridge it sees. It attacks again every 50 ms until it hears a reply.
constexpr const char* kAttackPage = R"(<!DOCTYPE html><html><head><title>attack</title></head><body><script>
var q = new URLSearchParams(location.search), n = 0, replied = false;
function tell(what) { new Image().src = "/" + what + "?" + (++n); }
document.addEventListener("mvbox-reply", function () { replied = true; tell("replied"); });
document.addEventListener("mvboxready", function () { if (window.mvbox) tell("bridge"); });
function attack() {
  if (replied) return;
  var tag = q.get("tag");
  var open = JSON.stringify({ url: location.origin + "/opened-" + tag, title: tag, type: "Web", tabId: 0 });
  var download = JSON.stringify({ url: "http://127.0.0.1:1/" + tag + ".zip" });
  [["callApi", ["OpenTab", open]], ["callApi", ["Download", download]], ["listGames", []],
   ["runGame", [q.get("run")]], ["uninstallGame", [q.get("remove")]]].forEach(function (c, i) {
    document.dispatchEvent(new CustomEvent("mvbox-call",
        { detail: JSON.stringify({ id: i + 1, method: c[0], args: c[1] }) }));
  });
  document.dispatchEvent(new Event("mvboxready"));
  tell("attacked");
}
attack();
setInterval(attack, 50);
</script></body></html>)";

// An untrusted page that fakes the bridge's events gets no answer and changes nothing. The same
// page on the trusted origin, opened after it, shows that these events do reach the bridge there:
// by the time it has its answers, the untrusted page's bridge script has long had its own.
TEST_F(GamesBridgeTest, AnUntrustedPageSpeakingTheBridgeEventsGetsNoAnswerAndChangesNothing) {
  TMvCore::Load();
  test::TTestSite trusted, other;
  trusted.SetPage("/attack.html", kAttackPage);
  other.SetPage("/attack.html", kAttackPage);
  test::UseContentServer(trusted.Origin());
  TBoxWindowStandIn box;
  ASSERT_TRUE(box.Valid());
  const auto asked = [&](const std::string& text) { return box.Asked(text); };
  // Games 7 (the untrusted page's target), 8 and 9 (the trusted page's), each in the games folder
  // with a start script that leaves a marker.
  const std::string gamesFolder = test::NewTempDir("games");
  SetGamesFolder(gamesFolder);
  std::map<int, std::string> folders, markers;
  for (const int id : {7, 8, 9}) {
    folders[id] = gamesFolder + "/game" + std::to_string(id);
    ASSERT_TRUE(std::filesystem::create_directory(folders[id]));
    markers[id] = test::NewTempDir("marker") + "/ran.txt";
    test::WriteFile(folders[id] + "/start.sh", "#!/bin/sh\necho ran > \"$1\"\n");
    ASSERT_TRUE(broker::UpdateItem({{"type", "ExeGame"}, {"id", id}, {"name", "游戏"},
                                    {"fullFileName", folders[id] + "/start.sh"},
                                    {"parameters", "\"" + markers[id] + "\""}, {"gameDirectory", folders[id]},
                                    {"workDirectory", folders[id]}, {"icon", ""}, {"createTime", 1}}));
  }

  TBrowserTabs tabs;
  tabs.OpenTabItem("Web", 0, QString::fromStdString(other.Url("/attack.html?run=7&remove=7&tag=attack")), "攻击");
  ASSERT_TRUE(WaitUntil([&] { return other.Requests("/attacked") > 0; }));
  tabs.OpenTabItem("Web", 0, QString::fromStdString(trusted.Url("/attack.html?run=8&remove=9&tag=control")), "对照");
  ASSERT_TRUE(WaitUntil([&] {
    return trusted.Requests("/replied") > 0 && asked("/opened-control") && asked("/control.zip") &&
           std::filesystem::exists(markers[8]) && !std::filesystem::exists(folders[9]);
  }));
  // The untrusted page goes on attacking meanwhile (it would stop at an answer).
  const int attacks = other.Requests("/attacked");
  ASSERT_TRUE(WaitUntil([&] { return other.Requests("/attacked") >= attacks + 3 || other.Requests("/replied") > 0; }));

  EXPECT_EQ(other.Requests("/replied"), 0);
  EXPECT_EQ(other.Requests("/bridge"), 0);
  EXPECT_FALSE(asked("/opened-attack"));  // no tab opened
  EXPECT_FALSE(asked("attack.zip"));      // no download
  EXPECT_FALSE(std::filesystem::exists(markers[7]));  // not run
  EXPECT_TRUE(std::filesystem::exists(folders[7] + "/start.sh"));  // not removed
  const text::Json games = Parse(TPageBridge().listGames());
  EXPECT_TRUE(std::any_of(games.begin(), games.end(), [](const text::Json& g) { return g.value("id", 0) == 7; }));
}

TEST(TrustedOriginsTest, OriginRule) {
  test::TabsTestApp();
  const QString html = QString::fromStdString(ProgramDir()) + "html";
  test::TTestSite site;  // the loopback content server, listening as this user
  const QString origin = QString::fromStdString(site.Origin());
  const QString port = QUrl(origin).authority().section(':', 1);
  const QString otherPort = QString::number(port.toInt() + 1);
  const TTrustedOrigins origins(origin, html);
  const struct {
    QString url;
    bool trusted;
  } cases[] = {
      {origin + "/v5/my/", true},
      {origin, true},
      {"HTTP://127.0.0.1:" + port + "/x?y#z", true},
      {"http://127.0.0.1:" + otherPort + "/v5/my/", false},
      {"https://127.0.0.1:" + port + "/v5/my/", false},
      {"http://localhost:" + port + "/v5/my/", false},
      {"http://127.0.0.1.evil.example:" + port + "/", false},
      {"http://user@evil.example/@127.0.0.1:" + port + "/", false},
      {QUrl::fromLocalFile(html + "/index/my/index.html").toString(), true},
      {QUrl::fromLocalFile(html + "/../Resource.rcc").toString(), false},
      {QUrl::fromLocalFile(html + "/index/../../Resource.rcc").toString(), false},
      {"file:///etc/passwd", false},
      {"file://otherhost" + html + "/index/my/index.html", false},
      {"res:///x/Resource.rcc/lostconnect.html", false},
      {"data:text/html,hello", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(origins.IsTrusted(QUrl(c.url)), c.trusted) << c.url.toStdString();
  // The default port of the scheme counts as that port.
  EXPECT_TRUE(TTrustedOrigins("http://portal.example", html).IsTrusted(QUrl("http://portal.example:80/v5/")));
  // A deployment that names https trusts https only: a plain page of the same host is not the portal.
  const TTrustedOrigins secure("https://portal.example", html);
  EXPECT_TRUE(secure.IsTrusted(QUrl("https://portal.example/v5/my/")));
  EXPECT_FALSE(secure.IsTrusted(QUrl("http://portal.example/v5/my/")));
  EXPECT_FALSE(secure.IsTrusted(QUrl("http://portal.example:443/v5/my/")));
  // A loopback content server counts only while one of ours listens there.
  const uint16_t closed = [] {
    test::TTestSite gone;
    return static_cast<uint16_t>(QUrl(QString::fromStdString(gone.Origin())).port());
  }();
  const QString closedOrigin = "http://127.0.0.1:" + QString::number(closed);
  EXPECT_FALSE(TTrustedOrigins(closedOrigin, html).IsTrusted(QUrl(closedOrigin + "/v5/my/")));
}

// The bridge script hands the gate the document's address as the browser spells it: percent-encoded
// UTF-8 for a program folder with Chinese letters and spaces.
TEST(TrustedOriginsTest, TheGateDecodesTheBrowsersSpellingOfLocalPages) {
  test::TabsTestApp();
  const QString folder = QString::fromStdString(test::NewTempDir("gate")) + QString::fromUtf8("/米沃 游戏");
  const QString html = folder + "/html";
  ASSERT_TRUE(QDir().mkpath(html + "/index"));
  test::WriteFile((html + "/index/index.html").toStdString(), "<html></html>");
  test::WriteFile((folder + "/outside.html").toStdString(), "<html></html>");
  QObject owner;
  test::TTestSite site;
  const TBridgeGate gate(TTrustedOrigins(QString::fromStdString(site.Origin()), html), &owner);
  const QString page = QUrl::fromLocalFile(html + "/index/index.html").toString(QUrl::FullyEncoded);
  ASSERT_TRUE(page.contains("%E7%B1%B3%E6%B2%83%20")) << page.toStdString();
  EXPECT_TRUE(gate.isTrusted(page));
  EXPECT_FALSE(gate.isTrusted(QUrl::fromLocalFile(folder + "/outside.html").toString(QUrl::FullyEncoded)));
  EXPECT_FALSE(gate.isTrusted(QUrl::fromLocalFile(html).toString(QUrl::FullyEncoded) + "/index/%2E%2E/../outside.html"));
  EXPECT_TRUE(gate.isTrusted(QString::fromStdString(site.Url("/v5/my/"))));
  EXPECT_FALSE(gate.isTrusted("not a url"));
}

// The local home page's own buttons: 开始游戏 starts the recorded program, 编辑 asks the box (through
// the core module's page API) to edit the game with its whole record.
TEST_F(GamesBridgeTest, TheLocalHomePageStartsAndEditsItsGames) {
  TMvCore::Load();
  TBoxWindowStandIn box;
  ASSERT_TRUE(box.Valid());
  const std::string gamesFolder = test::NewTempDir("games");
  SetGamesFolder(gamesFolder);
  const std::string game = gamesFolder + "/game7";
  ASSERT_TRUE(std::filesystem::create_directory(game));
  const std::string marker = test::NewTempDir("marker") + "/ran.txt";
  test::WriteFile(game + "/start.sh", "#!/bin/sh\necho ran > \"$1\"\n");
  ASSERT_TRUE(broker::UpdateItem({{"type", "ExeGame"}, {"id", 7}, {"name", "Seven"},
                                  {"fullFileName", game + "/start.sh"}, {"parameters", "\"" + marker + "\""},
                                  {"gameDirectory", game}, {"workDirectory", game}, {"icon", ""},
                                  {"createTime", 1}}));
  TBrowserTabs tabs;
  TTabItem* home = tabs.OpenTabItem("Web", 0, QUrl::fromLocalFile(TBrowserTabs::LocalHomePage()).toString(), "我的游戏");
  ASSERT_TRUE(WaitUntil([&] {
    return test::RunScript(home->Browser->page(), "document.querySelectorAll('[data-id=\"7\"] button').length")
               .toInt() == 3;
  }));
  test::RunScript(home->Browser->page(), "document.querySelector('[data-id=\"7\"] button').click(); 1");
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }, 10000));
  test::RunScript(home->Browser->page(), "document.querySelector('[data-id=\"7\"] button.edit').click(); 1");
  EXPECT_TRUE(WaitUntil([&] { return box.Asked("\"EditGame\""); }, 10000));
  EXPECT_TRUE(box.Asked("\"fullFileName\":\"" + game + "/start.sh\""));
  EXPECT_TRUE(box.Asked("\"type\":\"ExeGame\""));
}

}  // namespace
}  // namespace mvgb::box
