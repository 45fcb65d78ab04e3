#pragma once
// The stored records of the two lists (tables "Download" and "Downloaded") and the reading of
// the seed file of pending links.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "text/Json.h"

namespace mvgb::box {

class TDownloadItem;
class TDownloadedItem;

/// Whole seconds from 1970-01-01 00:00 to the current local clock time (the local offset
/// included, not converted to UTC).
int64_t LocalClockSeconds();

text::Json DownloadRecord(const TDownloadItem& row);
/// The finished record of a completed row: its package path, createTime now.
text::Json DownloadedRecord(const TDownloadItem& row);

/// Loads a row from a stored record (a stored row starts stopped).
void LoadDownloadItem(TDownloadItem& row, const text::Json& record);
void LoadDownloadedItem(TDownloadedItem& row, const text::Json& record);

/// Every value of the section "Games" of an INI file, in the file's order; empty when the file
/// cannot be read.
QStringList ReadSeedLinks(const QString& path);

}  // namespace mvgb::box
