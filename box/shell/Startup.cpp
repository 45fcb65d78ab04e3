#include "shell/Startup.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "platform/Automation.h"
#include "platform/Debug.h"
#include "platform/MessagePump.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TerminationSignals.h"
#include "platform/WindowMessages.h"
#include "shell/BoxMessages.h"
#include "accounts/MvUser.h"
#include "broker/BrokerClient.h"
#include "download/NxDownloader.h"
#include "downloads/RunningInstalls.h"
#include "links/BoxUrlProtocal.h"
#include "shell/MainForm.h"
#include "shell/MessageBoxForm.h"
#include "shell/MvCore.h"
#include "shell/ProductFolders.h"
#include "shell/Resource.h"
#include "shell/StartSwitches.h"
#include "shell/StyleBook.h"
#include "shell/tabs/BrowserEngine.h"
#include "text/Json.h"
#include "text/Utf.h"

namespace mvgb::box {
namespace {

constexpr const char* kVersionKey = "HKEY_CURRENT_USER\\Software\\Ordavo\\MvGameBox";
// How long a second start with a link waits for the running box's window.
constexpr auto kWindowWaitForLink = std::chrono::seconds(20);

void StartBrokerRegistration() {
  // "regsvr -s" of the broker library, in the program folder, not waited for; failures ignored.
  const std::string dir = ProgramDir();
  if (!os::FileExists(dir + "regsvr")) return;
  auto process = os::Process::Spawn({dir + "regsvr", "-s", dir + os::LibraryFileName("Manager")}, dir);
  if (!process) os::OutputDebugString("regsvr could not be started");
}

void StartUpdater() {
  const std::string updater = ProgramDir() + "Update";
  if (os::FileExists(updater)) os::StartProgram(updater, {}, ProgramDir());
}

/// The two libraries the box is linked with on other systems, by name, each with whether it bound.
using TBoundLibraries = std::array<std::pair<const char*, bool>, 2>;

TBoundLibraries BindLibraries() {
  return {{{"NxDownloader", download::TNxDownloader::Bind(ProgramDir())},
           {"MvUser", TMvUser::Bind(ProgramDir())}}};
}

/// Binds the libraries on a thread of its own: loading them (and the libraries they need) takes
/// as long as the rest of the window's preparation, and needs no application object. Without a
/// thread they are bound when asked for.
std::future<TBoundLibraries> BindLibrariesAhead() {
  try {
    return std::async(std::launch::async, &BindLibraries);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, &BindLibraries);
  }
}

// The automation-server switches register or remove the box's automation class, then end.
int ServeServerSwitch(TServerSwitch which) {
  const bool registering = which == TServerSwitch::RegServer || which == TServerSwitch::RegServerPerUser;
  const bool ok = registering ? os::RegisterAutomationServer(kUserRegisterProgId, os::ExecutablePath())
                              : os::UnregisterAutomationServer(kUserRegisterProgId);
  return ok ? 0 : 1;
}

}  // namespace

void RecordVersion() {
  try {
    const auto reply = text::ParseJson(TMvCore::CallApi("Version", ""));
    if (!reply || !reply->is_object()) return;
    text::Json record = *reply;  // the same object carries both writes, as the broker ignores the rest
    record["key"] = kVersionKey;
    record["value"] = static_cast<int32_t>(text::JsonInt(*reply, "versionNumber"));
    record["name"] = "VersionNumber";
    // One guard around both writes: when the first fails, the second is not tried.
    if (!broker::CallBroker("System.Registry.WriteInteger", text::WriteCompact(record)).ok) return;
    record["value"] = text::JsonString(*reply, "version");
    record["name"] = "Version";
    broker::CallBroker("System.Registry.WriteString", text::WriteCompact(record));
  } catch (...) {
    // No core module reply, no broker: the version is recorded at a later start.
  }
}

bool ForwardToRunningBox(const std::string& bareLink) {
  auto window = os::FindWindow(kMainFormClass, kApplicationTitle);
  if (!bareLink.empty()) {
    // The running box may still be starting (its window comes after the modules and the browser
    // engine): a link clicked meanwhile waits for the window rather than being lost.
    const auto giveUp = std::chrono::steady_clock::now() + kWindowWaitForLink;
    while (!window && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      window = os::FindWindow(kMainFormClass, kApplicationTitle);
    }
  }
  if (!window) return bareLink.empty();
  os::PostMessage(*window, WM_SHOW_BOX, 0, 0);
  if (bareLink.empty()) return true;
  // The link goes the way every other process hands the box a download: a "Download" request.
  text::Json request = {{"apiName", "Download"}, {"url", bareLink}};
  const std::u16string payload = text::Utf8ToUtf16(text::WriteCompact(request));
  return os::SendCopyData(*window, 0, payload.data(), payload.size() * sizeof(char16_t), 10000).has_value();
}

int RunBox(int argc, char** argv) {
  // 1. The program folder is the current folder: relative names resolve against it.
  if (chdir(ProgramDir().c_str()) != 0) os::OutputDebugString("cannot enter the program folder");
  const TStartSwitches switches = ParseStartSwitches(std::vector<std::string>(argv + 1, argv + argc));

  // 2. One box per user session: a second start shows the running one and ends.
  os::NamedMutex instance(kInstanceMutexName);
  if (!instance.Owned() && !instance.AlreadyExists()) {
    // Without the mutex a second box could run beside this one, or another user's process could
    // be holding the name: refuse rather than guess.
    std::fprintf(stderr, "MvGameBox: %s\n", instance.Error().c_str());
    return 1;
  }
  if (instance.AlreadyExists()) {
    if (ForwardToRunningBox(switches.BareLink)) return 0;  // a url switch is dropped here
    std::fprintf(stderr, "MvGameBox: the running box did not take the link %s\n", switches.BareLink.c_str());
    return 1;
  }
  // 3. The core module. Steps 3 and 4 themselves come once the main window is on the screen,
  // as nothing before it needs them (the writes are durable, each waits for the disk).
  const bool coreLoaded = TMvCore::Load();
  bool versionStepsDone = false;
  const auto recordVersionAndRegisterBroker = [coreLoaded, &versionStepsDone] {
    if (versionStepsDone) return;
    versionStepsDone = true;
    // 3. The version, recorded through the broker.
    if (coreLoaded) RecordVersion();
    // 4. The broker's registration (after step 3: a fresh install records the version next time).
    StartBrokerRegistration();
  };

  // 6. The automation-server switches end here, before anything needs a display: they only
  // write the registry, also where no desktop runs (an installer, a terminal).
  if (switches.Server) {
    recordVersionAndRegisterBroker();
    return ServeServerSwitch(*switches.Server);
  }
  // The application: title, skin, fonts, style.
  PrepareBrowserEngine();
  std::future<TBoundLibraries> boundLibraries = BindLibrariesAhead();
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
  QApplication::setQuitOnLastWindowClosed(false);  // a window hidden to the tray keeps the box
  QApplication::setWindowIcon(QIcon(TResource::DesignPicture("MAINICON")));
  TResource::Load();
  TStyleBook::InstallFonts();
  os::SetMessagePump([] { QCoreApplication::processEvents(); });
  // Asked to end by the session or a terminal: the same way out as closing the window, once the
  // loop runs (a request during start-up waits in the pipe until then).
  const int endRequests = os::CatchTerminationSignals();
  if (endRequests >= 0) {
    auto* notifier = new QSocketNotifier(endRequests, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [endRequests] {
      char requests[64];
      if (::read(endRequests, requests, sizeof requests) <= 0) return;
      // A request ends the loop; one while installations are being finished ends the box at once.
      if (RunningInstalls::Waiting()) RunningInstalls::StopWaiting();
      QCoreApplication::quit();
    });
  } else {
    os::OutputDebugString("the signals that ask the box to end cannot be caught");
  }

  // The two libraries the box is linked with on other systems: without them the box does not
  // run (downloads and reports would fail later in ways the user cannot tell).
  for (const auto& [missing, bound] : boundLibraries.get()) {
    if (bound) continue;
    const QString file = QString::fromStdString(os::LibraryFileName(missing));
    std::fprintf(stderr, "MvGameBox: %s cannot be loaded from the program folder\n", file.toUtf8().constData());
    recordVersionAndRegisterBroker();  // as every start does, also one that cannot run
    ShowMessageBox(nullptr, QString::fromUtf8(kApplicationTitle),
                   QStringLiteral("程序文件 %1 缺失或已损坏，请重新安装。").arg(file), mbOK);
    return 1;
  }

  // 7. The main window (the other windows belong to the parts it hosts). The link handler's
  // durable writes go on while its controls are built; its creation step waits for them.
  TBoxUrlProtocal::RegisterProtocolAhead();
  auto mainForm = std::make_unique<TMainForm>();
  QObject::connect(mainForm.get(), &TMainForm::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  // 9. A link to download: the url switch, or a bare link as the link command passes it.
  if (!switches.Url.empty()) mainForm->DownloadFromUrl(QString::fromStdString(switches.Url));
  if (!switches.BareLink.empty()) mainForm->DownloadFromUrl(QString::fromStdString(switches.BareLink));
  // 5, 10. Shown unless Min was given; without a tray, Min starts on the task bar instead.
  if (!switches.Min)
    mainForm->show();
  else if (!mainForm->TrayAvailable())
    mainForm->showMinimized();
  // 3, 4. Early in the loop, once the window's first show has gone to the display; queued before
  // any request to end (a close reaches the loop's end through a queued call too).
  // 8. The updater after them: it compares the server's release with the version recorded here,
  // and one read before the record would offer a release that is installed already.
  QMetaObject::invokeMethod(
      &app,
      [&recordVersionAndRegisterBroker] {
        recordVersionAndRegisterBroker();
        StartUpdater();
      },
      Qt::QueuedConnection);
  const int code = app.exec();
  if (!versionStepsDone) {  // a loop ended before its first turn: done here, as before
    recordVersionAndRegisterBroker();
    StartUpdater();
  }
  // Installations still running are finished and recorded before anything goes away.
  RunningInstalls::WaitUntilNoneRun();
  os::SetMessagePump({});
  // 11. The loop ended. The main window goes first (its destroy step, and its endpoint with it),
  // then the mutex: a box started meanwhile either still reaches this one or owns the mutex
  // together with a window that others reach, never the mutex alone.
  mainForm.reset();
  instance.Release();
  return code;
}

}  // namespace mvgb::box
