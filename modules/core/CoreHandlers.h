#pragma once
// The core module's apis, one handler class per api; TApiFactory maps a name to a new handler.
#include <string>

#include "module/ModuleApi.h"

namespace mvgb::core {

using module::IApiHandler;
using module::TApiHandler;

/// Constants of this release.
inline constexpr int32_t kVersionNumber = 201306251;
inline constexpr const char* kVersionText = "5.2.0";
inline constexpr const char* kEnName = "MvGameBox";
inline constexpr const char* kRegistryPath = "SOFTWARE\\Ordavo\\MvGameBox";
inline constexpr const char* kProgramFileName = "MvGameBox";

class TCoreVersion : public TApiHandler {
 public:
  std::string Execute(const std::string& argument) override;
};

class TCoreEnvironment : public TApiHandler {
 public:
  std::string Execute(const std::string& argument) override;
};

class TCoreDownloadTask : public TApiHandler {
 public:
  std::string Execute(const std::string& argument) override;
};

/// Forwards the argument object to the box with "apiName" set to this api's name.
class TCoreForward : public TApiHandler {
 public:
  explicit TCoreForward(const char* apiName) : FApiName(apiName) {}
  std::string Execute(const std::string& argument) override;
 protected:
  /// The request object sent to the box; throws when the argument is not a JSON object.
  virtual text::Json BuildRequest(const std::string& argument) const;
  const char* FApiName;
};

class TCoreDownload : public TCoreForward {
 public:
  TCoreDownload() : TCoreForward("Download") {}
};

class TCoreOpenTab : public TCoreForward {
 public:
  TCoreOpenTab() : TCoreForward("OpenTab") {}
};

class TCoreEditGame : public TCoreForward {
 public:
  TCoreEditGame() : TCoreForward("EditGame") {}
};

/// Sends only {"apiName":"DbChanged"}; the argument is ignored.
class TCoreDbChanged : public TCoreForward {
 public:
  TCoreDbChanged() : TCoreForward("DbChanged") {}
 protected:
  text::Json BuildRequest(const std::string& argument) const override;
};

/// The product data folder (roaming application data + Ordavo/MvGameBox/), created with missing
/// parents when absent; with a trailing separator.
std::string ProductDataDir();

class TApiFactory {
 public:
  /// A new handler for a known api name (any letter case), null for any other name.
  static IApiHandler* GetApi(const std::string& apiName);
};

}  // namespace mvgb::core
