#include "options/DefaultConfig.h"

#include "platform/Drives.h"

namespace mvgb::box {
namespace {

/// The product's folder name on the best drive, as the configuration module makes it.
constexpr const char* kEnName = "MvGameBox";

}  // namespace

int32_t TDefaultConfig::Text(BStr* out, const std::string& value) {
  if (!out) return E_POINTER_;
  *out = BStrFromUtf8(value);
  return *out ? S_OK_ : E_FAIL_;
}

int32_t TDefaultConfig::GetDownloadsPath(BStr* value) {
  return Text(value, os::BestFixedDrive() + kEnName + "/Downloads/");
}

int32_t TDefaultConfig::GetGamesPath(BStr* value) { return Text(value, os::BestFixedDrive() + kEnName + "/Games/"); }

}  // namespace mvgb::box
