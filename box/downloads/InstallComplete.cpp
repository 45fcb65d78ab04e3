/*
 * Reads an installer's JSON answer: success is a true "result", and the game record is built from
 * the "ret" object. The record can then get a bitmap of the installed program's best icon.
 */
#include "downloads/InstallComplete.h"

#include <QString>

#include "downloads/GetPEFileIcon.h"
#include "platform/Paths.h"

namespace mvgb::box {

bool InstallSucceeded(const text::Json& result) { return result.is_object() && text::JsonBool(result, "result"); }

std::optional<text::Json> GameRecordOf(const text::Json& result, int64_t createTime) {
  if (!InstallSucceeded(result)) return std::nullopt;
  const auto ret = result.find("ret");
  // A missing "ret", or one that is not an object, gives no record even when the answer succeeded.
  if (ret == result.end() || !ret->is_object()) return std::nullopt;
  text::Json record = text::Json::object();
  record["type"] = "ExeGame";
  record["createTime"] = createTime;
  // The "type" and "createTime" in "ret" are skipped, so the record keeps its own values.
  for (const auto& [key, value] : ret->items())
    if (key != "type" && key != "createTime") record[key] = value;
  return record;
}

bool SaveProgramIcon(text::Json& record, const std::string& iconDir) {
  const TGetPEFileIcon icons(QString::fromStdString(text::JsonString(record, "fullFileName")));
  const std::optional<QImage> icon = icons.GetBestIcon();
  if (!icon) return false;
  // For type "ExeGame" and id 7, the file is named "ExeGame_7.bmp" inside iconDir.
  const std::string path = os::IncludeTrailingSeparator(iconDir) + text::JsonString(record, "type") + "_" +
                           std::to_string(text::JsonInt(record, "id")) + ".bmp";
  // Plain copying onto a bitmap of the icon's size: the colours as they are, no blending.
  if (!icon->convertToFormat(QImage::Format_ARGB32).save(QString::fromStdString(path), "BMP")) return false;
  // The record changes only after the save succeeded.
  record["icon"] = path;
  return true;
}

}  // namespace mvgb::box
