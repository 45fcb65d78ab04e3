// PlayGame: the game host. Started by the box with one argument, the encrypted {"title","url"} of
// a browser game; shows the game page in its own window and hands the window to the box.
//   PlayGame <argument>
// Exit codes: 0 the window closed; 2 a malformed argument
// (missing, more than one, not decryptable under the game host key, or without a usable address).
#include <QApplication>
#include <QString>
#include <cstdio>
#include <string>

#include "PlayGameWindow.h"
#include "account/GameHostArgument.h"
#include "deploy/DeploySettings.h"
#include "platform/Ansi.h"
#include "platform/Paths.h"

using namespace mvgb;

int main(int argc, char** argv) {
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

  QApplication app(argc, argv);
  app.setApplicationName("PlayGame");
  gamehost::TPlayGameWindow window(QString::fromStdString(game->title), QString::fromStdString(game->url));
  if (!window.ShowAndAnnounce()) std::fprintf(stderr, "PlayGame: no box is running; the game keeps its own window\n");
  return app.exec();
}
