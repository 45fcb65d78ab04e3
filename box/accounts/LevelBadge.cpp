#include "accounts/LevelBadge.h"

namespace mvgb::box {

TLevelBadge LevelBadge(uint8_t userClass) {
  if (userClass == 100) return {QStringLiteral("Level_100"), false};
  // Levels above the top one have no picture of their own: they get the first level's.
  if (userClass < 10 || userClass > 100) return {QStringLiteral("Level_1"), true};
  return {QStringLiteral("Level_%1").arg(userClass / 10 * 10), true};
}

QString LevelText(uint8_t userClass) { return QString::asprintf("%.2d", int{userClass}); }

}  // namespace mvgb::box
