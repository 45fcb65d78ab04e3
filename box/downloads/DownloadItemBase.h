#pragma once
// The common part of the rows of both download lists: the game's id, name, package size and
// address, and the delete and title clicks. A row's look is a style: named parts (texts,
// buttons, shapes) that the row finds by name once the style has been applied.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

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

  /// The row's style: applied when the row is first shown or a part is first asked for, so that
  /// a long list of stored rows costs little until its rows are seen.
  void SetStyle(std::function<void(TDownloadItemBase&)> apply);
  /// Applies the style now when it has not been applied.
  void EnsureStyle();

  /// The style part of that name, the style applied first (null when the row has no style).
  template <class T>
  T* Part(const char* name) {
    EnsureStyle();
    return ExistingPart<T>(name);
  }

 protected:
  /// The part when the style has been applied, else null: the row's own display updates do not
  /// build a style nobody sees (applying it shows the current values).
  template <class T>
  T* ExistingPart(const char* name) const {
    return findChild<T*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
  }

 public:

 public slots:
  void DeleteClick();
  void TitleClick();

 signals:
  void OnDeleteClick(TDownloadItemBase* sender);
  void OnTitleClick(TDownloadItemBase* sender);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::function<void(TDownloadItemBase&)> FStyle;
  bool FStyled = false;
};

}  // namespace mvgb::box
