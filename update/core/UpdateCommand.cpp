/*
 * Makes the private folder a download is saved to and starts the saved program there;
 * IsPlainFileName checks the engine's reported name before it is joined to that folder.
 */
#include "UpdateCommand.h"

#include <stdlib.h>

#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace mvgb::update {

std::string MakeDownloadFolder(const std::string& tempDir) {
  std::string pattern = os::IncludeTrailingSeparator(tempDir) + "~MvGameBoxUp~.XXXXXX";
  if (!mkdtemp(pattern.data())) return {};  // mkdtemp makes the folder exclusively, mode 0700
  return pattern + "/";
}

bool StartDownloadedProgram(const std::string& folder, const std::string& savedName, const std::string& arguments) {
  return os::StartProgram(folder + savedName, os::SplitCommandLine(arguments), folder).has_value();
}

// Refuses empty, ".", ".." and any name with a slash, so folder plus name stays directly inside
// the folder: "../x" fails.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace mvgb::update
