#pragma once
// The global speed modes: their status texts and pictures, the engine setting of each, and the
// stored settings as the engine binding reads them.
#include <QString>
#include <cstdint>

#include "download/DownloadEngine.h"

namespace mvgb::box {

struct TSpeedMode {
  int32_t Mode;
  const char* Text;     // the status text and the pop-up caption
  const char* Picture;  // the skin picture
};

/// The mode's entry, or null for a mode that is not one of 1, 3, 0 and 100.
const TSpeedMode* FindSpeedMode(int32_t mode);

/// The stored speed settings, read through the box's configuration object.
class TConfigSpeedSettings final : public download::ISpeedSettings {
 public:
  int32_t GetSpeedLimitMode() override;
  int32_t GetSpeedLimitDown() override;
  int32_t GetSpeedLimitUp() override;
};
TConfigSpeedSettings& ConfigSpeedSettings();

/// The box's download engine: bound from the program folder, loaded on first demand with the
/// stored speed mode applied. False when the engine cannot be used.
bool EnsureDownloadEngine();
/// The engine's exports once EnsureDownloadEngine succeeded, else null.
const download::TDownloadEngineApi* EngineApi();

/// uninit of the engine, once, when it was loaded (the main window is destroyed).
void ShutDownDownloadEngine();

/// Applies a mode's engine setting: 1 → (1, 0, 0), 3 → (3, 0, 0), 0 → (0, down, up) with the
/// stored limits, 100 → (0, 0, 0); other modes apply nothing. False when nothing was applied.
bool ApplyStoredSpeedMode(int32_t mode);

}  // namespace mvgb::box
