// PlayGame: the game host. Started by the box with one argument, the encrypted {"title","url"} of
// a browser game; shows the game page in its own window and hands the window to the box.
//   PlayGame <argument>
// Exit codes: 0 the window closed; 2 a malformed argument (missing, more than one, not
// decryptable under the game host key, or without a usable address) or no X display.
#include <QApplication>
#include <QSocketNotifier>
#include <QString>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PlayGameWindow.h"
#include "account/GameHostArgument.h"
#include "deploy/DeploySettings.h"
#include "platform/Ansi.h"
#include "platform/Paths.h"
#include "platform/TerminationSignals.h"

using namespace mvgb;

namespace {

bool XDisplayReachable() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return reachable;
}

}  // namespace

int main(int argc, char** argv) {
  // The host belongs to the program that started it (the box): it is asked to end when that
  // process ends, even one killed outright. A parent that ended before the request was made is
  // seen by the changed parent id.
  const pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) {
    std::fprintf(stderr, "PlayGame: the program that started it has ended\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "PlayGame: expected exactly one argument, the encrypted game description\n");
    return 2;
  }
  const deploy::DeploySettings settings = deploy::LoadDeploySettings(os::ExecutableDir());
  os::SetAnsiCodePage(settings.ansiCodePage);
  std::string error;
  const std::optional<account::TGameHostTarget> game =
      account::DecodeGameHostArgument(argv[1], settings.gameHostKey, error);
  if (!game) {
    std::fprintf(stderr, "PlayGame: bad argument: %s\n", error.c_str());
    return 2;
  }

  // The box takes the host's X11 window into a tab: without an X display there is nothing to show,
  // and the toolkit would abort the program. The window is an X11 window in any case.
  if (!XDisplayReachable()) {
    std::fprintf(stderr, "PlayGame: no X display can be opened (DISPLAY=%s)\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);

  QApplication app(argc, argv);
  app.setApplicationName("PlayGame");
  gamehost::TPlayGameWindow window(QString::fromStdString(game->title), QString::fromStdString(game->url));
  // Asked to end (the box ended, the session ends): the window closes as on its close request.
  const int endRequests = os::CatchTerminationSignals();
  if (endRequests >= 0) {
    auto* notifier = new QSocketNotifier(endRequests, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] { window.close(); });
  }
  switch (window.ShowAndAnnounce()) {
    case gamehost::TPlayGameWindow::TAnnounced::Taken:
      break;
    case gamehost::TPlayGameWindow::TAnnounced::NoBox:
      std::fprintf(stderr, "PlayGame: no box is running; the game keeps its own window\n");
      break;
    case gamehost::TPlayGameWindow::TAnnounced::NoAnswer:
      std::fprintf(stderr, "PlayGame: the box did not answer; the game keeps its own window\n");
      break;
  }
  return app.exec();
}
