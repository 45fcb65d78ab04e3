// The exports of the core module.
#include "contracts/ModuleExports.h"
#include "CoreHandlers.h"
#include "text/Utf.h"

namespace mvgb::core {

// The name is matched in ASCII lower case, so "DownloadTask" and "downloadtask" both give a new
// TCoreDownloadTask; Download, OpenTab and EditGame all forward through TCoreForward.
IApiHandler* TApiFactory::GetApi(const std::string& apiName) {
  const std::string name = text::AsciiLower(apiName);
  if (name == "version") return new TCoreVersion;
  if (name == "environment") return new TCoreEnvironment;
  if (name == "downloadtask") return new TCoreDownloadTask;
  if (name == "download") return new TCoreDownload;
  if (name == "opentab") return new TCoreOpenTab;
  if (name == "editgame") return new TCoreEditGame;
  if (name == "dbchanged") return new TCoreDbChanged;
  return nullptr;
}

}  // namespace mvgb::core

// GetApi is static, so it passes as a plain function with no factory object.
char16_t* CallApi(const char16_t* apiName, const char16_t* argument) {
  return mvgb::module::CallApiWith(&mvgb::core::TApiFactory::GetApi, apiName, argument);
}

void FreeString(char16_t* text) { mvgb::module::FreeApiString(text); }
