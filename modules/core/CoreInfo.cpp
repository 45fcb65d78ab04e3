// "Version" and "Environment": facts about the installed product, no box needed.
#include "CoreHandlers.h"
#include "platform/Paths.h"

namespace mvgb::core {

std::string TCoreVersion::Execute(const std::string&) {
  text::Json reply = module::NewReply();
  reply["versionNumber"] = kVersionNumber;
  reply["version"] = kVersionText;
  reply["result"] = true;
  return module::WriteReply(reply);
}

std::string ProductDataDir() { return os::ProductDataDir(); }

std::string TCoreEnvironment::Execute(const std::string&) {
  text::Json reply = module::NewReply();
  // The core module lies in the program folder, beside the box program.
  static const int kAnchor = 0;
  reply["fullFileName"] = os::ModuleDirOf(&kAnchor) + kProgramFileName;
  reply["enName"] = kEnName;
  reply["registryPath"] = kRegistryPath;
  reply["roamingDirectory"] = ProductDataDir();
  reply["result"] = true;
  return module::WriteReply(reply);
}

}  // namespace mvgb::core
