/*
 * Binds the configuration module's IMvConfig object under ConfigLock and wraps it in helpers that
 * read or write one setting through a member-function pointer. BindModule loads the library,
 * requires its CallApi, FreeString and GetConfigManager exports, and asks GetConfigManager for the
 * object. When any step fails, GetConfig returns a shared defaults object and tries the binding
 * again on its next call.
 */
#include "options/ConfigClient.h"

#include <memory>
#include <mutex>

#include "options/DefaultConfig.h"
#include "platform/BStr.h"
#include "platform/Debug.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "shell/ProductFolders.h"

namespace mvgb::box {
namespace {

using CallApiFn = char16_t* (*)(const char16_t*, const char16_t*);
using FreeStringFn = void (*)(char16_t*);

std::mutex ConfigLock;
ComPtr<IMvConfig> BoundConfig;  // the module's object, once obtained

/// Loads the module beside the program and asks it for its object; null when that fails.
ComPtr<IMvConfig> BindModule() {
  const std::string path = ProgramDir() + os::LibraryFileName("MvConfig");
  if (!os::FileExists(path)) return {};
  // The library stays loaded for the rest of the run: the object's code lives in it.
  static std::unique_ptr<os::Library> library;
  // A library object that failed to load is replaced by a fresh attempt, while one that loaded is
  // reused across retries.
  if (!library || !library->Loaded()) library = std::make_unique<os::Library>(path);
  if (!library->Loaded()) {
    os::OutputDebugString("GetConfig: " + library->Error());
    return {};
  }
  const auto getConfigManager = library->Function<GetConfigManagerFn>("GetConfigManager");
  // CallApi and FreeString are only checked for presence; a module lacking either is treated as
  // missing.
  if (!library->Function<CallApiFn>("CallApi") || !library->Function<FreeStringFn>("FreeString") || !getConfigManager)
    return {};
  IMvConfig* raw = nullptr;
  // A result other than S_OK_ and a null object both count as failure.
  if (getConfigManager(&raw) != S_OK_ || !raw) return {};
  return ComPtr<IMvConfig>::Attach(raw);
}

}  // namespace

IMvConfig* GetConfig() {
  std::lock_guard lock(ConfigLock);
  if (!BoundConfig) BoundConfig = BindModule();
  if (BoundConfig) return BoundConfig.Get();
  // The defaults object is built once and shared by every caller; the returned pointer stays owned
  // by this static.
  static const ComPtr<IMvConfig> defaults(new TDefaultConfig());
  return defaults.Get();
}

bool ConfigModuleBound() {
  // GetConfig is called first to trigger a binding attempt; the lock is taken only afterwards
  // because GetConfig takes it itself and std::mutex is not recursive.
  GetConfig();
  std::lock_guard lock(ConfigLock);
  return static_cast<bool>(BoundConfig);
}

QString ReadConfigText(int32_t (IMvConfig::*get)(BStr*)) {
  BStrHolder value;
  // A failed read gives an empty QString, whatever the holder received.
  if ((GetConfig()->*get)(value.Out()) != S_OK_) return {};
  return QString::fromStdString(value.Utf8());
}

bool ReadConfigBool(int32_t (IMvConfig::*get)(bool*)) {
  bool value = false;
  // True needs both a successful call and a set flag; a failed call yields false whatever it wrote
  // into value.
  return (GetConfig()->*get)(&value) == S_OK_ && value;
}

bool WriteConfigText(int32_t (IMvConfig::*set)(BStr), const QString& value) {
  BStrHolder text(BStrFromUtf8(value.toStdString()));
  return (GetConfig()->*set)(text.Get()) == S_OK_;
}

bool WriteConfigBool(int32_t (IMvConfig::*set)(bool), bool value) { return (GetConfig()->*set)(value) == S_OK_; }

int32_t ReadConfigInteger(int32_t (IMvConfig::*get)(int32_t*), int32_t fallback) {
  int32_t value = fallback;
  // A failed call returns fallback even if it wrote into value; for example, reading
  // GetSpeedLimitDown with fallback 0 from the defaults object gives 512.
  return (GetConfig()->*get)(&value) == S_OK_ ? value : fallback;
}

}  // namespace mvgb::box
