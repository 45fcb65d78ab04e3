#pragma once
// The settings the box runs on while the configuration module is missing: every read answers
// the value of a settings file without that member (the default folders are computed the same
// way, on the fixed drive with the most free space), and every write is dropped.
#include "contracts/MvConfigApi.h"

namespace mvgb::box {

class TDefaultConfig : public TInterfacedObject<IMvConfig> {
 public:
  int32_t GetAutoRun(bool* value) override { return Answer(value, false); }
  int32_t SetAutoRun(bool) override { return E_FAIL_; }
  int32_t GetDownloadsPath(BStr* value) override;
  int32_t SetDownloadsPath(BStr) override { return E_FAIL_; }
  int32_t GetGamesPath(BStr* value) override;
  int32_t SetGamesPath(BStr) override { return E_FAIL_; }
  int32_t GetAutoInstall(bool* value) override { return Answer(value, false); }
  int32_t SetAutoInstall(bool) override { return E_FAIL_; }
  int32_t GetInstalledTip(bool* value) override { return Answer(value, false); }
  int32_t SetInstalledTip(bool) override { return E_FAIL_; }
  int32_t GetDeleteConfirm(bool* value) override { return Answer(value, false); }
  int32_t SetDeleteConfirm(bool) override { return E_FAIL_; }
  int32_t GetSpeedLimitMode(int32_t* value) override { return Answer(value, 1); }
  int32_t SetSpeedLimitMode(int32_t) override { return E_FAIL_; }
  int32_t GetSpeedLimitDown(int32_t* value) override { return Answer(value, 512); }
  int32_t SetSpeedLimitDown(int32_t) override { return E_FAIL_; }
  int32_t GetSpeedLimitUp(int32_t* value) override { return Answer(value, 10); }
  int32_t SetSpeedLimitUp(int32_t) override { return E_FAIL_; }
  int32_t GetUserName(BStr* value) override { return Text(value, {}); }
  int32_t SetUserName(BStr) override { return E_FAIL_; }
  int32_t GetPassword(BStr* value) override { return Text(value, {}); }
  int32_t SetPassword(BStr) override { return E_FAIL_; }
  int32_t GetAutoLogin(bool* value) override { return Answer(value, false); }
  int32_t SetAutoLogin(bool) override { return E_FAIL_; }
  int32_t GetConfigText(BStr* value) override { return Text(value, "{}"); }

 private:
  template <class T>
  static int32_t Answer(T* out, T value) {
    if (!out) return E_POINTER_;
    *out = value;
    return S_OK_;
  }
  static int32_t Text(BStr* out, const std::string& value);
};

}  // namespace mvgb::box
