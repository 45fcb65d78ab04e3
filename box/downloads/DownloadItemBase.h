#pragma once
// The common part of the rows of both download lists: the game's id, name, package size and
// address, and the delete and title clicks. A row's look is a style: named parts (texts,
// buttons, shapes) that the row finds by name once the style has been applied.
#include <QString>
#include <QWidget>
#include <cstdint>

namespace mvgb::box {

class TDownloadItemBase : public QWidget {
  Q_OBJECT
 public:
  explicit TDownloadItemBase(QWidget* parent = nullptr);

  int32_t Id = 0;  // the portal's game id; 0 when the download came without one
  QString Name;
  int64_t FileSize = 0;  // 0 until known
  QString Url;           // the address as the portal gave it

  virtual void SetName(const QString& name);
  virtual void SetFileSize(int64_t size);
  virtual void RefreshView() = 0;

  /// The style part of that name (null before the style is applied).
  template <class T>
  T* Part(const char* name) const {
    return findChild<T*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
  }

 public slots:
  void DeleteClick();
  void TitleClick();

 signals:
  void OnDeleteClick(TDownloadItemBase* sender);
  void OnTitleClick(TDownloadItemBase* sender);
};

}  // namespace mvgb::box
