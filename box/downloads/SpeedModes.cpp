/*
 * Maps the stored global speed mode to its status entry and to the download engine's three-value
 * setting. Owns the one process-wide engine binding, which reads the stored limits through
 * TConfigSpeedSettings.
 */
#include "downloads/SpeedModes.h"

#include <array>

#include "options/ConfigClient.h"
#include "shell/ProductFolders.h"

namespace mvgb::box {

const TSpeedMode* FindSpeedMode(int32_t mode) {
  // Lookup is a linear scan of the four entries by Mode, and the pointer it returns is to
  // function-static storage that stays valid for the whole run.
  static const std::array<TSpeedMode, 4> modes = {{{1, "下载优先", "SPEED_MODE_1"},
                                                   {3, "智能上网", "SPEED_MODE_3"},
                                                   {0, "自定义限速", "SPEED_MODE_0"},
                                                   {100, "禁止下载", "SPEED_MODE_100"}}};
  for (const TSpeedMode& m : modes)
    if (m.Mode == mode) return &m;
  return nullptr;
}

int32_t TConfigSpeedSettings::GetSpeedLimitMode() {
  // The result code is ignored, so a failed read keeps the starting value: mode 1, or 0 for either
  // limit.
  int32_t v = 1;
  GetConfig()->GetSpeedLimitMode(&v);
  return v;
}

int32_t TConfigSpeedSettings::GetSpeedLimitDown() {
  int32_t v = 0;
  GetConfig()->GetSpeedLimitDown(&v);
  return v;
}

int32_t TConfigSpeedSettings::GetSpeedLimitUp() {
  int32_t v = 0;
  GetConfig()->GetSpeedLimitUp(&v);
  return v;
}

TConfigSpeedSettings& ConfigSpeedSettings() {
  static TConfigSpeedSettings settings;
  return settings;
}

namespace {
// The binding is allocated once and never deleted, so it remains usable while other statics are
// destroyed at exit; ShutDownDownloadEngine is the explicit teardown.
download::TDownloadEngineBinding& Engine() {
  // The program folder, not the folder of whatever executable hosts the box's classes.
  static auto* binding = new download::TDownloadEngineBinding(ProgramDir());
  return *binding;
}
}  // namespace

// Ensure is handed the stored settings object, through which it can read the mode and the limits.
bool EnsureDownloadEngine() { return Engine().Ensure(&ConfigSpeedSettings()); }

const download::TDownloadEngineApi* EngineApi() { return Engine().Api(); }

bool ApplyStoredSpeedMode(int32_t mode) {
  switch (mode) {
    case 1:
    case 3:
      return Engine().ApplySpeedMode(mode, 0, 0);
    // A custom limit sends engine mode 0 with the stored limits; for example, the defaults 512 and
    // 10 give (0, 512, 10).
    case 0:
      return Engine().ApplySpeedMode(0, ConfigSpeedSettings().GetSpeedLimitDown(),
                                     ConfigSpeedSettings().GetSpeedLimitUp());
    case 100:
      // Blocked downloads reuse engine mode 0 with both limits at zero.
      return Engine().ApplySpeedMode(0, 0, 0);
    default:
      return false;
  }
}

void ShutDownDownloadEngine() { Engine().Uninit(); }

}  // namespace mvgb::box
