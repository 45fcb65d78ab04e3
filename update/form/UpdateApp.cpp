#include "UpdateApp.h"

#include <QApplication>

#include "Launcher.h"
#include "MainForm.h"
#include "ProgramFolder.h"
#include "Upgrader.h"
#include "deploy/DeploySettings.h"
#include "download/NxDownloader.h"
#include "platform/Paths.h"

namespace mvgb::update {

int RunUpdater(int argc, char** argv) {
  const std::string tempDir = TemporaryDir();
  const std::string self = os::ExecutablePath();
  if (!IsTemporaryCopy(self, tempDir)) {
    // Failures are silent: the check simply does not run at this start.
    LaunchTemporaryCopy(self, tempDir, os::ExecutableDir());
    return 0;
  }

  // The copy's file and folder go when it ends; the download folder, where the update program
  // runs, is its own.
  struct RemoveCopyAtEnd {
    std::string Path;
    ~RemoveCopyAtEnd() { RemoveTemporaryCopy(Path); }
  } removeCopy{self};

  // The copy works for the program folder the launcher named.
  const std::string programDir = ProgramDirFromEnvironment();
  if (programDir.empty() || !ProgramFolderWritable(programDir)) return 0;
  if (!download::TNxDownloader::Bind(programDir)) return 0;
  const deploy::DeploySettings settings = deploy::LoadDeploySettings(programDir);

  TUpgrader upgrader;
  upgrader.Check(settings.contentServer);
  if (!upgrader.Offered()) return 0;

  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("米沃游戏盒升级程序"));
  TMainForm form(upgrader.Server, upgrader.Installed, settings.updatePublicKey, tempDir);
  form.show();
  return app.exec();
}

}  // namespace mvgb::update
