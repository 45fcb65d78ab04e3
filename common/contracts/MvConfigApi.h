#pragma once
// The configuration module's contract: GetConfigManager hands out a new IMvConfig on every call.
// Every operation answers a status (0 = done) and gives its result through the last out pointer;
// text results are new BStr values the caller frees with BStrFree.
#include <cstdint>

#include "contracts/Export.h"
#include "platform/BStr.h"
#include "platform/Interface.h"

namespace mvgb {

/// The user's settings and remembered account, read from the settings file on every call.
/// Reference-counted, without an interface identifier; slots in this order after the three
/// reference-counting slots.
class IMvConfig : public IUnknownBase {
 public:
  virtual int32_t GetAutoRun(bool* value) = 0;           // 1
  virtual int32_t SetAutoRun(bool value) = 0;            // 2
  virtual int32_t GetDownloadsPath(BStr* value) = 0;     // 3
  virtual int32_t SetDownloadsPath(BStr value) = 0;      // 4
  virtual int32_t GetGamesPath(BStr* value) = 0;         // 5
  virtual int32_t SetGamesPath(BStr value) = 0;          // 6
  virtual int32_t GetAutoInstall(bool* value) = 0;       // 7
  virtual int32_t SetAutoInstall(bool value) = 0;        // 8
  virtual int32_t GetInstalledTip(bool* value) = 0;      // 9
  virtual int32_t SetInstalledTip(bool value) = 0;       // 10
  virtual int32_t GetDeleteConfirm(bool* value) = 0;     // 11
  virtual int32_t SetDeleteConfirm(bool value) = 0;      // 12
  virtual int32_t GetSpeedLimitMode(int32_t* value) = 0; // 13
  virtual int32_t SetSpeedLimitMode(int32_t value) = 0;  // 14
  virtual int32_t GetSpeedLimitDown(int32_t* value) = 0; // 15
  virtual int32_t SetSpeedLimitDown(int32_t value) = 0;  // 16
  virtual int32_t GetSpeedLimitUp(int32_t* value) = 0;   // 17 (clamped to 10..2048)
  virtual int32_t SetSpeedLimitUp(int32_t value) = 0;    // 18 (stored as given)
  virtual int32_t GetUserName(BStr* value) = 0;          // 19
  virtual int32_t SetUserName(BStr value) = 0;           // 20
  virtual int32_t GetPassword(BStr* value) = 0;          // 21
  virtual int32_t SetPassword(BStr value) = 0;           // 22
  virtual int32_t GetAutoLogin(bool* value) = 0;         // 23
  virtual int32_t SetAutoLogin(bool value) = 0;          // 24
  virtual int32_t GetConfigText(BStr* value) = 0;        // 25
};

using GetConfigManagerFn = int32_t (*)(IMvConfig** config);

}  // namespace mvgb

/// Creates a new configuration object and stores a reference to it in `config` (the caller
/// releases it). Answers 0, or a failure status with `config` null.
MVGB_EXPORT int32_t GetConfigManager(mvgb::IMvConfig** config);
