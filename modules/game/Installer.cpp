#include "Installer.h"

#include <cstdio>
#include <exception>
#include <iterator>

#include "GameDescription.h"
#include "SafeTree.h"
#include "Uninstaller.h"
#include "installs/GameFolders.h"
#include "installs/ModuleFolders.h"
#include "module/ModuleApi.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "text/Utf.h"

namespace mvgb::game {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind(os::kPathSeparator);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A Windows setup program running through wine sees the Unix file system as drive Z:.
std::string SetupFolderArgument(const std::string& package, const std::string& target) {
  if (os::ClassifyProgram(package) != os::ProgramKind::WindowsProgram) return target;
  std::string windows = "Z:";
  for (const char c : target) windows += c == os::kPathSeparator ? '\\' : c;
  return windows;
}

// The description below the target folder, read only from a folder of this user's that is no
// link: a name planted in a shared games folder neither describes the game nor gets recorded.
std::optional<std::string> FindOwnDescription(const std::string& target) {
  if (!OpenOwnFolder(target).Valid()) return std::nullopt;
  return FindDescriptionFile(target);
}

// A byte count for people: the largest unit that keeps at least 1, one decimal ("1.5 GB").
std::string SizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  double scaled = static_cast<double>(bytes);
  size_t unit = 0;
  while (scaled >= 1024.0 && unit + 1 < std::size(kUnits)) {
    scaled /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", scaled, kUnits[unit]);
  return text;
}

// The answer's message when the package does not fit, shown in the finished download's row:
// Install's failures carry code 5 (no description found), so the message tells why.
std::string NoSpaceMessage(const TExtractResult& unpacked) {
  return "磁盘空间不足：安装需要 " + SizeText(unpacked.DeclaredBytes) + "，游戏目录所在磁盘只剩 " +
         SizeText(unpacked.FreeBytes);
}

std::string IncompleteMessage(const TExtractResult& unpacked) {
  return "安装包未能完整解压（安装包损坏或磁盘已满）：已写入 " + std::to_string(unpacked.Extracted) + " 项，" +
         std::to_string(unpacked.Refused) + " 项未能写入";
}

}  // namespace

std::string ExtensionOf(const std::string& path) {
  const std::string name = path.substr(path.rfind(os::kPathSeparator) + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string PackageNameOf(const std::string& packagePath) {
  const std::string name = packagePath.substr(packagePath.rfind(os::kPathSeparator) + 1);
  return name.substr(0, name.size() - ExtensionOf(name).size());
}

bool IsValidPackageName(const std::string& name) {
  // "." and ".." would name the games folder itself or its parent.
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == os::kPathSeparator) return false;
  return true;
}

int32_t TInstaller::Install(BStr gamesFolder, BStr* result) {
  if (!result) return E_POINTER_;
  *result = nullptr;
  std::string text;
  try {
    text = Install(BStrToUtf8(gamesFolder));
  } catch (const std::exception& e) {
    text::Json reply = module::NewReply();
    reply["errMsg"] = e.what();
    text = module::WriteReply(reply);
  } catch (...) {
    text = module::WriteReply(module::NewReply());
  }
  *result = BStrFromUtf8(text);
  return *result ? S_OK_ : E_FAIL_;
}

std::string TInstaller::Install(const std::string&) { return {}; }

std::optional<std::string> TInstaller::BeginInstall(const std::string& gamesFolder, text::Json& result) const {
  if (!os::FileExists(FPackagePath)) {
    module::SetError(result, module::ERR_PACKAGE_NOT_FOUND);
    return std::nullopt;
  }
  const std::string name = PackageNameOf(FPackagePath);
  if (!IsValidPackageName(name)) {
    module::SetError(result, module::ERR_INVALID_FILE_NAME);
    return std::nullopt;
  }
  if (gamesFolder.empty()) {
    // No games folder: nothing is put anywhere, so no description can be found.
    module::SetError(result, module::ERR_GAME_CONFIG_NOT_FOUND);
    return std::nullopt;
  }
  return os::IncludeTrailingSeparator(gamesFolder) + name + os::kPathSeparator;
}

std::optional<std::string> TInstaller::CompleteInstall(const std::string& descriptionFile,
                                                       const std::string& target, text::Json& result) {
  bool programOutside = false;
  text::Json record = ReadGameRecord(descriptionFile, &programOutside);
  if (programOutside) {
    module::SetError(result, module::ERR_GAME_CONFIG_NOT_FOUND);
    result["errMsg"] = "游戏配置文件中的程序路径 (AppName) 指向游戏目录之外，已拒绝安装";
    return std::nullopt;
  }
  std::string command = record["command"].get<std::string>();
  record.erase("command");
  record["gameDirectory"] = target;
  result["ret"] = std::move(record);
  result["result"] = true;
  // Remembered so that Uninstall removes this folder even after the games folder moved. A
  // failure to remember leaves the game installed; only its removal then depends on the folder.
  (void)installs::RecordInstallTarget(installs::ProductDataFolder(ModuleFolder()), target);
  return command;
}

std::string TInstallerForExe::Install(const std::string& gamesFolder) {
  text::Json result = module::NewReply();
  const auto target = BeginInstall(gamesFolder, result);
  if (!target) return module::WriteReply(result);

  // Only a program is run: a package that is neither a program nor a script is not handed to
  // the desktop's file opener.
  int exitCode = -1;
  if (os::ClassifyProgram(FPackagePath) != os::ProgramKind::Document) {
    auto setup = os::StartProgram(FPackagePath, {"/S", "/D=" + SetupFolderArgument(FPackagePath, *target)},
                                  FolderOf(FPackagePath));
    if (setup) exitCode = setup->Wait();
  }
  result["exitCode"] = exitCode;  // reported, but success depends on the description alone

  const auto description = FindOwnDescription(*target);
  if (!description) {
    module::SetError(result, module::ERR_GAME_CONFIG_NOT_FOUND);
    return module::WriteReply(result);
  }
  FConfigFile = *description;
  (void)CompleteInstall(FConfigFile, *target, result);
  return module::WriteReply(result);
}

std::string TInstallerForArchive::Install(const std::string& gamesFolder) {
  text::Json result = module::NewReply();
  const auto target = BeginInstall(gamesFolder, result);
  if (!target) return module::WriteReply(result);

  // One that does not fit into the free space is not unpacked at all; without a description
  // nothing is a game; a description with entries missing is a broken game.
  const TExtractResult unpacked = TArchiveExtractor::Extract(FPackagePath, FFormat, *target);
  if (unpacked.NoSpace) {
    module::SetError(result, module::ERR_GAME_CONFIG_NOT_FOUND);
    result["errMsg"] = NoSpaceMessage(unpacked);
    return module::WriteReply(result);
  }

  const auto description = FindOwnDescription(*target);
  if (!description) {
    module::SetError(result, module::ERR_GAME_CONFIG_NOT_FOUND);
    return module::WriteReply(result);
  }
  // A package that was not unpacked whole (a damaged member, a full disk, no inodes left) would
  // leave a game missing files: not installed, and the answer says why.
  if (!unpacked.Complete) {
    module::SetError(result, module::ERR_GAME_CONFIG_NOT_FOUND);
    result["errMsg"] = IncompleteMessage(unpacked);
    return module::WriteReply(result);
  }
  const std::optional<std::string> command = CompleteInstall(*description, *target, result);
  if (command && !command->empty() && os::FileExists(*command))
    os::StartProgram(*command, {}, FolderOf(*command));  // not waited for
  return module::WriteReply(result);
}

TInstaller* TInstallerFactory::CreateInstaller(const std::string& packagePath) {
  const std::string ext = text::AsciiLower(ExtensionOf(packagePath));
  if (ext == ".exe") return new TInstallerForExe(packagePath);
  if (ext == ".zip") return new TInstallerForZip(packagePath);
  if (ext == ".7z") return new TInstallerFor7z(packagePath);
  if (ext == ".rar") return new TInstallerForRar(packagePath);
  return nullptr;
}

}  // namespace mvgb::game
