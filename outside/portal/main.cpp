// mvportal [--port N] [--root DIR]
// Serves the local portal on 127.0.0.1. With --port 0 a free port is chosen; the first line on
// standard output is always "listening on 127.0.0.1:<port>".
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "PortalServer.h"
#include "account/AccountKeys.h"
#include "deploy/DeploySettings.h"
#include "platform/Ansi.h"
#include "platform/Paths.h"

namespace {
mvgb::portal::TPortalServer* gServer = nullptr;
void OnSignal(int) {
  if (gServer) gServer->Stop();
}
}  // namespace

int main(int argc, char** argv) {
  mvgb::portal::TPortalOptions options;
  options.rootDir = mvgb::os::ExecutableDir() + "portal";
  // The same deployment settings as the box: its key suffix and ANSI code page.
  const mvgb::deploy::DeploySettings settings = mvgb::deploy::LoadDeploySettings(mvgb::os::ExecutableDir());
  mvgb::os::SetAnsiCodePage(settings.ansiCodePage);
  options.accountKeySuffix = mvgb::account::AccountKeySuffix(settings);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else if (arg == "--root" && i + 1 < argc) {
      options.rootDir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: mvportal [--port N] [--root DIR]\n");
      return 2;
    }
  }
  mvgb::portal::TPortalServer server(options);
  const int port = server.Bind();
  if (port < 0) {
    std::fprintf(stderr, "mvportal: cannot listen on 127.0.0.1:%d (%s)\n", options.port, std::strerror(errno));
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  gServer = &server;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  return server.Listen() ? 0 : 1;
}
