#pragma once
// A row of the finished-downloads list: the package that a completed download left in the
// download folder.
#include "downloads/DownloadItemBase.h"

namespace mvgb::box {

class TDownloadedItem : public TDownloadItemBase {
  Q_OBJECT
 public:
  explicit TDownloadedItem(QWidget* parent = nullptr);

  QString FullFileName;  // the package's full path
  int64_t CreateTime = 0;
  int64_t TotalSeconds = 0;

  void SetName(const QString& name) override;
  void SetFileSize(int64_t size) override;
  void RefreshView() override;
  void SetFullFileName(const QString& path) { FullFileName = path; }
};

}  // namespace mvgb::box
