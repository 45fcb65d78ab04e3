/*
 * Asks the modules in a program folder for two paths: ConfiguredGamesFolder goes through the
 * configuration library's config manager, and ProductDataFolder goes through the core module's
 * text api. Both answer empty on any failure, so an empty result means the path is unknown.
 */
#include "installs/ModuleFolders.h"

#include "contracts/MvConfigApi.h"
#include "module/ModuleBinding.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "text/Json.h"

namespace mvgb::installs {

std::string ConfiguredGamesFolder(const std::string& programFolder) {
  const std::string path = os::IncludeTrailingSeparator(programFolder) + os::LibraryFileName("MvConfig");
  if (!os::FileExists(path)) return {};
  const os::Library library(path);
  const auto getConfig = library.Function<GetConfigManagerFn>("GetConfigManager");
  IMvConfig* raw = nullptr;
  if (!getConfig || getConfig(&raw) != S_OK_ || !raw) return {};
  // Declared after `library`, `config` is destroyed first, so the manager is released while the
  // library object still exists.
  const auto config = ComPtr<IMvConfig>::Attach(raw);
  BStrHolder value;
  if (config->GetGamesPath(value.Out()) != S_OK_) return {};
  return value.Utf8();
}

std::string ProductDataFolder(const std::string& programFolder) {
  const module::TModuleBinding core(programFolder, "MvCore");
  const std::optional<text::Json> env = text::ParseJson(core.CallApi("Environment", ""));
  // The reply must be a JSON object whose "result" is true before "roamingDirectory" is read.
  if (!env || !env->is_object() || !text::JsonBool(*env, "result")) return {};
  return text::JsonString(*env, "roamingDirectory");
}

}  // namespace mvgb::installs
