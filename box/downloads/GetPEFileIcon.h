#pragma once
// TGetPEFileIcon: the icons stored in one program file, read as data (nothing in it runs), and
// the one the box prefers for a game's picture.
#include <QImage>
#include <QString>
#include <optional>
#include <vector>

#include "peicon/PeIcons.h"

namespace mvgb::box {

class TGetPEFileIcon {
 public:
  /// Collects the images of the file's first icon group; none when the file is missing or is
  /// not a Windows program (a Linux program or a script has no icons inside).
  explicit TGetPEFileIcon(const QString& path);
  const std::vector<peicon::TPeIcon>& Icons() const { return FIcons; }
  /// The preferred icon as a picture of its own size; none when no icon matches the table or
  /// its bytes do not decode.
  std::optional<QImage> GetBestIcon() const;

 private:
  std::vector<peicon::TPeIcon> FIcons;
};

/// Turns one icon's bytes (a bitmap with its masks, or a PNG image) into a picture.
QImage IconImage(const peicon::TPeIcon& icon);

}  // namespace mvgb::box
