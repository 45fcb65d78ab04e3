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
  void HandleCopyData(int64_t dwData, const std::vector<uint8_t>& bytes, int32_t sender) override;
  /// Handles one request text as HandleCopyData does, as if process `sender` had sent it (the
  /// channel's own tests use it).
  static void Dispatch(const std::string& request, IPageApiTarget& target, int32_t sender = 0);

  // IPageApiTarget over the main window.
  bool OpenTab(const QString& type, int kind, const QString& address, const QString& title) override;
  void DownloadFromUrl(const QString& url) override;
  bool OpenGameTab(uint64_t window, const QString& title, const QString& address, int32_t host) override;
  bool AttachGameWindow(uint64_t window, int32_t host) override;
  text::Json BuildDownloadInfoArray() override;
  void RequestHomeRefresh() override;
  void ShowEditGame(const QString& recordText) override;

 private:
  TMainForm* FForm = nullptr;
};

}  // namespace mvgb::box
