#pragma once
// The account area's level badge: the skin picture for a user level and whether the two-digit
// level number is drawn on it (the top level's picture carries its own).
#include <QString>
#include <cstdint>

namespace mvgb::box {

struct TLevelBadge {
  QString Picture;  // "Level_1", "Level_10" .. "Level_90", "Level_100"
  bool ShowsNumber = true;
};

TLevelBadge LevelBadge(uint8_t userClass);
/// The level as the badge writes it: at least two digits ("05").
QString LevelText(uint8_t userClass);

}  // namespace mvgb::box
