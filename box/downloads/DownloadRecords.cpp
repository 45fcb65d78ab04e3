/*
 * Turns download rows into JSON records and back, and reads pending links from a seed INI file.
 * The writers tag each record with its table type; the loaders read the same keys back through the
 * rows' setters, so shown parts update too.
 */
#include "downloads/DownloadRecords.h"

#include <QDateTime>
#include <QFile>

#include "downloads/DownloadItem.h"
#include "downloads/DownloadedItem.h"

namespace mvgb::box {
namespace {

QString Text(const text::Json& record, const char* name) {
  return QString::fromStdString(text::JsonString(record, name));
}

}  // namespace

int64_t LocalClockSeconds() {
  const QDateTime now = QDateTime::currentDateTime();
  // The UTC offset is added: at UTC+8 this is 28800 seconds more than the UTC epoch count.
  return now.toSecsSinceEpoch() + now.offsetFromUtc();
}

// Folder, name and received size are kept apart so that a reload can continue from the partial
// file.
text::Json DownloadRecord(const TDownloadItem& row) {
  text::Json r = text::Json::object();
  r["type"] = "Download";
  r["id"] = row.Id;
  r["name"] = row.Name.toStdString();
  r["url"] = row.Url.toStdString();
  r["filePath"] = row.FilePath.toStdString();
  r["fileName"] = row.FileName.toStdString();
  r["recvSize"] = row.RecvSize;
  r["fileSize"] = row.FileSize;
  r["createTime"] = row.CreateTime;
  r["totalSeconds"] = row.TotalSeconds;
  return r;
}

// createTime is the moment of completion, not the row's own CreateTime.
text::Json DownloadedRecord(const TDownloadItem& row) {
  text::Json r = text::Json::object();
  r["type"] = "Downloaded";
  r["id"] = row.Id;
  r["name"] = row.Name.toStdString();
  r["url"] = row.Url.toStdString();
  r["fullFileName"] = row.FullFileName().toStdString();
  r["fileSize"] = row.FileSize;
  r["createTime"] = LocalClockSeconds();
  r["totalSeconds"] = row.TotalSeconds;
  return r;
}

void LoadDownloadItem(TDownloadItem& row, const text::Json& record) {
  row.Id = static_cast<int32_t>(text::JsonInt(record, "id"));
  row.SetName(Text(record, "name"));
  row.Url = Text(record, "url");
  // SetSavePath adds the trailing '/' and creates the folder when it is missing.
  row.SetSavePath(Text(record, "filePath"));
  row.FileName = Text(record, "fileName");
  row.SetFileSize(text::JsonInt(record, "fileSize"));
  row.RecvSize = text::JsonInt(record, "recvSize");
  row.CreateTime = text::JsonInt(record, "createTime");
  row.TotalSeconds = text::JsonInt(record, "totalSeconds");
  // The share of a stopped row, known before its first tick.
  if (row.FileSize > 0 && row.RecvSize > 0)
    row.Percent = static_cast<double>(row.RecvSize) / static_cast<double>(row.FileSize) * 100.0;
}

void LoadDownloadedItem(TDownloadedItem& row, const text::Json& record) {
  row.Id = static_cast<int32_t>(text::JsonInt(record, "id"));
  row.SetName(Text(record, "name"));
  row.Url = Text(record, "url");
  row.SetFullFileName(Text(record, "fullFileName"));
  row.SetFileSize(text::JsonInt(record, "fileSize"));
  row.CreateTime = text::JsonInt(record, "createTime");
  row.TotalSeconds = text::JsonInt(record, "totalSeconds");
}

QStringList ReadSeedLinks(const QString& path) {
  QFile file(path);
  QStringList links;
  if (!file.open(QIODevice::ReadOnly)) return links;
  bool inGames = false;
  // A seed file is a few lines; a huge one is not read beyond 1 MiB.
  const QStringList lines = QString::fromUtf8(file.read(1 << 20)).split('\n');
  for (QString line : lines) {
    // Trimming also drops the '\r' that CRLF files leave before each '\n'.
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(';')) continue;
    if (line.startsWith('[') && line.endsWith(']')) {
      // The brackets are cut off and the rest trimmed, so "[ games ]" also opens the section; any
      // other section closes it.
      inGames = line.mid(1, line.size() - 2).trimmed().compare(QLatin1String("Games"), Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    // eq > 0 skips lines with no '=' or an empty key; the value runs from the first '=', so
    // "a=b=c" gives "b=c", and duplicates are kept.
    if (inGames && eq > 0) links << line.mid(eq + 1).trimmed();
  }
  return links;
}

}  // namespace mvgb::box
