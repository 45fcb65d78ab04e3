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

std::string BuildCommandLine(const std::string& folder, const std::string& savedName, const std::string& arguments) {
  std::string line = "\"" + folder + savedName + "\"";
  if (!arguments.empty()) line += " " + arguments;
  return line;
}

bool StartCommandLine(const std::string& commandLine, const std::string& workDir) {
  std::vector<std::string> argv = os::SplitCommandLine(commandLine);
  if (argv.empty()) return false;
  const std::string program = argv.front();
  argv.erase(argv.begin());
  return os::StartProgram(program, argv, workDir).has_value();
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace mvgb::update
