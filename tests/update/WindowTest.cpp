// The updater window under QTest, downloading through the real libNxDownloader.so from a fake
// update server on 127.0.0.1: the offer it records, the exit message of a forced update, the start
// of the checked download with the server's arguments, and the failures.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "DownloadCheck.h"
#include "MainForm.h"
#include "TestHttpServer.h"
#include "TestKeys.h"
#include "TestSupport.h"
#include "download/NxDownloader.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"

namespace mvgb::test {
namespace {

namespace fs = std::filesystem;
using update::TMainForm;
using update::TUpdateInfo;

// Built once and kept for the whole run. Without a DISPLAY, Qt switches to the offscreen platform,
// so forms can still be shown and grabbed. argc and argv are static because QApplication keeps
// referring to them after construction. Quitting on the last closed window is off, so a form that
// closes itself after a started download does not ask the application to quit.
QApplication& App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "update-test";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

// Pumps Qt events between checks, so the form's queued work can run while the test waits. On
// timeout it returns one last evaluation instead of false outright. Each round takes at most about
// 20 ms of event processing plus a 5 ms sleep.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Writes `<name>.png` into the configured screenshot folder and creates the folder first. Whether
// the save succeeded is not checked.
void SaveScreenshot(QWidget* window, const QString& name) {
  const QString dir = QStringLiteral(MVGB_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  window->grab().save(dir + "/" + name + ".png", "PNG");
}

// Finds a child by its object name. When no child has that name, it gives null.
template <class T>
T* Control(QWidget* form, const char* name) {
  return form->findChild<T*>(QString::fromLatin1(name));
}

// An update program that writes its arguments and its working folder, one per line, to `out`.
std::string RecordingProgram(const std::string& out) {
  // Output goes to `<out>.part` and is then renamed. A test that waits for `out` to exist
  // therefore never reads a half-written file. Each argument takes its own line, and the working
  // folder comes last.
  return "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; } > '" + out + ".part' && mv '" + out +
         ".part' '" + out + "'\n";
}

class UpdateWindowTest : public testing::Test {
 protected:
  // Binds the download library from the program folder and deletes the stored version key, so each
  // test records into an empty key. Each test also gets fresh temporary and output folders. Output
  // names a file that appears only once the recording program has run.
  void SetUp() override {
    App();
    ASSERT_TRUE(download::TNxDownloader::Bind(ProgramDir()));
    os::Registry().DeleteKey(update::kVersionKey);
    Temp = NewTempDir("tmp") + "/";
    Output = NewTempDir("out") + "/started";
  }
  // The installed version is fixed, so only the offer and key vary. ShowError is replaced, which
  // collects errors as "title: text" for the tests to compare. In the cases shown, an empty key
  // accepts an unsigned download.
  std::unique_ptr<TMainForm> Open(const TUpdateInfo& offer, const std::string& publicKey = {}) {
    update::TInstalledVersion installed;
    installed.VersionNumber = 201306251;
    installed.Version = "5.2.0";
    auto form = std::make_unique<TMainForm>(offer, installed, publicKey, Temp);
    form->ShowError = [this](const QString& text, const QString& title) {
      Errors.push_back(title.toStdString() + ": " + text.toStdString());
    };
    form->show();
    return form;
  }
  // An offer of the recording program served at /release/<name>.
  TUpdateInfo Offer(const std::string& name, const std::string& docName, TServedFile file = {}) {
    // The script is kept in Program so tests can sign it and compare the saved bytes. Sha256 is
    // its real digest, so the offer matches unless a case overrides it.
    Program = RecordingProgram(Output);
    file.Data = Program;
    Server.Serve("/release/" + name, file);
    TUpdateInfo offer;
    offer.Version = "5.3.0";
    offer.VersionNum = 201401011;
    offer.Url = Server.Url("/release/" + name);
    offer.DocName = docName;
    offer.Sha256 = update::Sha256Hex(Program);
    return offer;
  }
  // Every file below the temporary folder.
  std::vector<std::string> TempFiles() const {
    // Used to prove that a refused download leaves no file behind.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Temp)) files.push_back(entry.path().string());
    return files;
  }

  TTestHttpServer Server;
  std::string Temp, Output, Program;
  std::vector<std::string> Errors;
};

TEST_F(UpdateWindowTest, ShowsTheOfferAndRecordsIt) {
  TUpdateInfo offer;
  offer.Version = "5.3.0";
  offer.VersionNum = 201401011;
  offer.Desc = "1. 新增游戏搜索\n2. 下载速度更稳定\n3. 修复了若干问题";
  auto form = Open(offer);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("米沃游戏盒升级程序"));
  EXPECT_EQ(form->size(), QSize(438, 346));
  EXPECT_EQ(Control<QLabel>(form.get(), "Label1")->text(), QStringLiteral("当前版本：5.2.0"));
  EXPECT_EQ(Control<QLabel>(form.get(), "Label2")->text(), QStringLiteral("最新版本：5.3.0"));
  auto* memo = Control<QPlainTextEdit>(form.get(), "Memo1");
  EXPECT_EQ(memo->toPlainText().toStdString(), offer.Desc);
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(Control<QProgressBar>(form.get(), "ProgressBar1")->value(), 0);
  auto* button = Control<QPushButton>(form.get(), "Button1");
  EXPECT_EQ(button->text(), QStringLiteral("升级"));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->geometry(), QRect(349, 314, 75, 25));
  // Opening the form alone records the offered VersionNum, before any click.
  EXPECT_EQ(os::Registry().ReadInteger("HKEY_CURRENT_USER\\Software\\Ordavo\\MvGameBox", "LastVersionCode"),
            201401011);
  // Waits until the window is actually visible, since showing is processed through events, before
  // grabbing it.
  ASSERT_TRUE(WaitUntil([&] { return form->isVisible(); }));
  SaveScreenshot(form.get(), "update_offer");
}

TEST_F(UpdateWindowTest, OnlyAForcedUpdateTellsTheBoxToExit) {
  // An endpoint under the box's window class and title stands for a running box.
  const uint32_t exitMessage = os::RegisterWindowMessage("MvGameBox.Exit");
  // A message of the test's own. Posted after the quiet form opened, its arrival shows that
  // anything that form posted earlier has already been dispatched. This makes exits == 0
  // meaningful rather than timing-dependent.
  constexpr uint32_t kMarker = os::WM_USER + 99;
  int exits = 0, markers = 0;
  os::MessageEndpoint box("TMainForm", "米沃游戏盒", [&](const os::WindowMessage& m) -> int64_t {
    if (m.msg == exitMessage && m.wParam == 0 && m.lParam == 0) ++exits;
    if (m.msg == kMarker) ++markers;
    return 0;
  });
  ASSERT_TRUE(box.Valid());
  // Dispatches what is queued for the endpoint. It runs inside each WaitUntil poll, because the
  // endpoint is served by no event loop of its own.
  const auto pump = [&box] { box.DispatchPending(); };

  TUpdateInfo offer;
  offer.VersionNum = 201401011;
  auto quiet = Open(offer);
  // Whatever the window posted arrives before a message posted after it.
  ASSERT_TRUE(os::PostMessage(box.Handle(), kMarker, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { pump(); return markers == 1; }));
  EXPECT_EQ(exits, 0);

  // The same offer, now forced, must post exactly one exit message with zero wParam and lParam.
  offer.ForceUp = true;
  auto forced = Open(offer);
  ASSERT_TRUE(WaitUntil([&] { pump(); return exits == 1; }));
}

TEST_F(UpdateWindowTest, ACheckedDownloadStartsTheSavedFileWithTheArguments) {
  const TKeyPair key('k');
  struct Case {
    const char* Label;
    std::string DocName, ContentDisposition, Arguments, SavedName;
    bool Signed;
    std::vector<std::string> Args;
  } cases[] = {
      {"saved as DocName, with arguments", "MvGameBoxSetup.sh", "", "-silent \"a b\"", "MvGameBoxSetup.sh", false,
       {"-silent", "a b"}},
      {"the engine's name, signed, no arguments", "", "attachment; filename=\"Renamed.sh\"", "", "Renamed.sh", true, {}},
      // Started as the checked file itself: re-reading a quoted command line would end the path at
      // the quote and take the rest of the name for an argument.
      {"a name with a quote", "Set\"up x.sh", "", "-q", "Set\"up x.sh", false, {"-q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // Clears the previous case's output and errors, so neither can satisfy this case's wait.
    fs::remove(Output);
    Errors.clear();
    TUpdateInfo offer = Offer("setup.sh", c.DocName, {.ContentDisposition = c.ContentDisposition});
    offer.Arguments = c.Arguments;
    // Signs the exact bytes the server serves. The form is given the matching public key only in
    // this case.
    if (c.Signed) offer.Signature = key.Sign(Program);
    auto form = Open(offer, c.Signed ? key.PublicBase64() : "");

    QTest::mouseClick(Control<QPushButton>(form.get(), "Button1"), Qt::LeftButton);
    // If the wait times out, the first collected error is shown to explain why.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Output); })) << (Errors.empty() ? "" : Errors[0]);
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(Output));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    // The last recorded line is pwd without a trailing slash, hence the appended "/".
    const std::string folder = form->DownloadFolder();
    EXPECT_EQ(lines.back() + "/", folder) << "it runs in the download folder";
    lines.pop_back();
    EXPECT_EQ(lines, c.Args);
    EXPECT_EQ(ReadFile(folder + c.SavedName), Program);
    // The folder is a direct child of Temp. For "/w/tmp/abc/", the first parent_path only drops
    // the empty final name, giving "/w/tmp/abc". The second gives "/w/tmp", which plus "/" equals
    // Temp.
    EXPECT_EQ(fs::path(folder).parent_path().parent_path().string() + "/", Temp);
    // Only the owner may read, write or enter it (0700).
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(form->isVisible()) << "the window closes";
    // Once the started download ends, no task is held.
    EXPECT_EQ(form->TaskId(), 0);
    EXPECT_EQ(Control<QProgressBar>(form.get(), "ProgressBar1")->value(), 100);
    EXPECT_TRUE(Errors.empty());
  }
}

TEST_F(UpdateWindowTest, AFailedOrRefusedDownloadStartsNothingAndKeepsNoFile) {
  const TKeyPair key('k'), other('o');
  struct Case {
    const char* Label;
    int Status;
    // "=" keeps the digest Offer computed.
    std::string Sha256;  // "=" the right digest
    std::string PublicKey;
    bool SignedByOther;
  } cases[] = {
      {"wrong digest", 200, std::string(64, 'a'), "", false},
      {"no digest in the offer", 200, "", "", false},
      {"signed by another key", 200, "=", key.PublicBase64(), true},
      {"signature required but absent", 200, "=", key.PublicBase64(), false},
      {"the engine fails (not found)", 404, "=", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove(Output);
    Errors.clear();
    // The 404 case makes the engine itself fail; the other cases are served correctly but must be
    // refused.
    TUpdateInfo offer = Offer("setup.sh", "Setup.sh", {.Status = c.Status});
    if (c.Sha256 != "=") offer.Sha256 = c.Sha256;
    if (c.SignedByOther) offer.Signature = other.Sign(Program);
    auto form = Open(offer, c.PublicKey);

    auto* button = Control<QPushButton>(form.get(), "Button1");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !Errors.empty(); }));
    // Every case shows the same single error, and the button stays disabled. Compare a creation
    // failure, which enables it again.
    EXPECT_EQ(Errors, std::vector<std::string>{"错误: 下载失败"});
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->TaskId(), 0);
    // No path under Temp may contain the saved name, so a refused file is not kept anywhere in the
    // download folder.
    for (const std::string& file : TempFiles()) EXPECT_EQ(file.find("Setup.sh"), std::string::npos) << file;
    EXPECT_FALSE(fs::exists(Output)) << "nothing ran";
  }
}

TEST_F(UpdateWindowTest, AFailedCreationEnablesTheButtonAgain) {
  TUpdateInfo offer = Offer("setup.sh", "Setup.sh");
  // The error therefore comes at creation, inside the click. That is why the count is checked
  // right away, with no wait.
  offer.Url = "ftp://127.0.0.1/setup.sh";  // the engine accepts only http and https
  auto form = Open(offer);
  auto* button = Control<QPushButton>(form.get(), "Button1");
  // A second press must fail the same way and add a second error. This shows the button really
  // works again.
  for (int press = 1; press <= 2; ++press) {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(Errors.size(), static_cast<size_t>(press));
    EXPECT_EQ(Errors.back(), "错误: 下载出错 [2]");
    EXPECT_TRUE(button->isEnabled());
  }
}

TEST_F(UpdateWindowTest, ShowsTheProgress) {
  // Throttled serving keeps the download running long enough to catch the bar strictly between 0
  // and 100.
  TUpdateInfo offer = Offer("big.sh", "Big.sh", {.BytesPerSecond = 256 * 1024, .ZeroSize = 4 * 1024 * 1024});
  offer.Desc = "正在下载新版本";
  auto form = Open(offer);
  auto* bar = Control<QProgressBar>(form.get(), "ProgressBar1");
  QTest::mouseClick(Control<QPushButton>(form.get(), "Button1"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return bar->value() > 0; }));
  EXPECT_LT(bar->value(), 100);
  EXPECT_FALSE(Control<QPushButton>(form.get(), "Button1")->isEnabled());
  SaveScreenshot(form.get(), "update_progress");
  // Deletes the still-running task, so it does not go on after the test. A return of 0 is
  // expected.
  EXPECT_EQ(download::TNxDownloader::DeleteTask(form->TaskId()), 0);
}

}  // namespace
}  // namespace mvgb::test
