#include "downloads/GetPEFileIcon.h"

#include <QFile>

namespace mvgb::box {

TGetPEFileIcon::TGetPEFileIcon(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) return;
  // Mapped, not read: a program may be large and only its resources are looked at.
  const uchar* bytes = file.map(0, file.size());
  if (!bytes) return;
  FIcons = peicon::ReadFirstIconGroup({bytes, static_cast<size_t>(file.size())});
  file.unmap(const_cast<uchar*>(bytes));
}

std::optional<QImage> TGetPEFileIcon::GetBestIcon() const {
  const std::optional<size_t> best = peicon::BestIcon(FIcons);
  if (!best) return std::nullopt;
  QImage image = IconImage(FIcons[*best]);
  if (image.isNull()) return std::nullopt;
  return image;
}

QImage IconImage(const peicon::TPeIcon& icon) {
  const QByteArray data = QByteArray::fromStdString(icon.Data);
  if (data.startsWith("\x89PNG")) return QImage::fromData(data, "PNG");
  // A bitmap icon resource is an icon file's image without the file's directory: give it one
  // (a single entry at offset 22) and let the icon reader decode image and mask.
  QByteArray file;
  auto put16 = [&](uint16_t v) { file.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8)); };
  auto put32 = [&](uint32_t v) {
    put16(static_cast<uint16_t>(v & 0xFFFF));
    put16(static_cast<uint16_t>(v >> 16));
  };
  put16(0);
  put16(1);
  put16(1);
  file.append(static_cast<char>(icon.Width >= 256 ? 0 : icon.Width));
  file.append(static_cast<char>(icon.Height >= 256 ? 0 : icon.Height));
  file.append(static_cast<char>(icon.BitCount() < 8 ? 1 << icon.BitCount() : 0));
  file.append('\0');
  put16(1);
  put16(icon.BitCount());
  put32(static_cast<uint32_t>(data.size()));
  put32(22);
  file.append(data);
  return QImage::fromData(file, "ICO");
}

}  // namespace mvgb::box
