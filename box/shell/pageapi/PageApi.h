#pragma once
// TPageApi: the main window's side of the page API channel. A WM_COPYDATA request is read as
// cbData / 2 UTF-16 units, handed to the handler TApiHandlerFactory picks, and executed; the
// handlers reach the main window through IPageApiTarget.
#include <QPointer>

#include "shell/MainFormParts.h"
#include "shell/pageapi/PageApiTarget.h"

namespace mvgb::box {

class TPageApi : public IPageApiPart, public IPageApiTarget {
 public:
  void Attach(TMainForm& form) override;
  /// ReadCopyData and dispatch; every failure stays inside.
  void HandleCopyData(int64_t dwData, const std::vector<uint8_t>& bytes) override;
  /// Handles one request text as HandleCopyData does (the channel's own tests use it).
  static void Dispatch(const std::string& request, IPageApiTarget& target);

  // IPageApiTarget over the main window.
  void OpenTab(const QString& type, int kind, const QString& address, const QString& title) override;
  void DownloadFromUrl(const QString& url) override;
  void OpenGameTab(uint64_t window, const QString& title, const QString& address) override;
  void AttachGameWindow(uint64_t window) override;
  text::Json BuildDownloadInfoArray() override;
  void RequestHomeRefresh() override;
  void ShowEditGame(const QString& recordText) override;

 private:
  TMainForm* FForm = nullptr;
};

}  // namespace mvgb::box
