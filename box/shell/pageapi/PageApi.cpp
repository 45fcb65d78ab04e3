#include "shell/pageapi/PageApi.h"

#include "channel/PageApiChannel.h"
#include "shell/BoxMessages.h"
#include "shell/MainForm.h"
#include "shell/pageapi/ApiHandlerFactory.h"

namespace mvgb::box {

void TPageApi::Attach(TMainForm& form) { FForm = &form; }

void TPageApi::HandleCopyData(int64_t, const std::vector<uint8_t>& bytes, int32_t sender) {
  Dispatch(channel::ReadCopyDataText(bytes), *this, sender);
}

void TPageApi::Dispatch(const std::string& request, IPageApiTarget& target, int32_t sender) {
  DispatchPageRequest(request, target, sender);
}

void TPageApi::DownloadFromUrl(const QString& url) {
  if (FForm) FForm->DownloadFromUrl(url);
}

bool TPageApi::OpenTab(const QString& type, int kind, const QString& address, const QString& title) {
  return FForm && FForm->Parts().Tabs && FForm->Parts().Tabs->OpenTab(type, kind, address, title);
}

bool TPageApi::OpenGameTab(uint64_t window, const QString& title, const QString& address, int32_t host) {
  return FForm && FForm->Parts().Tabs && FForm->Parts().Tabs->OpenGameTab(window, title, address, host);
}

bool TPageApi::AttachGameWindow(uint64_t window, int32_t host) {
  return FForm && FForm->Parts().Tabs && FForm->Parts().Tabs->AttachGameWindow(window, host);
}

text::Json TPageApi::BuildDownloadInfoArray() {
  // The download rows come from the downloads part once it offers them; until then both lists
  // are empty.
  if (FForm)
    if (auto* source = dynamic_cast<IDownloadInfoSource*>(FForm->Parts().Downloads.get()))
      return source->DownloadInfoArray();
  return text::Json::array();
}

void TPageApi::RequestHomeRefresh() {
  // Posted: the script runs after the sender's request has returned.
  if (FForm) FForm->PostMessageToSelf(WM_REFRESH_HOME);
}

void TPageApi::ShowEditGame(const QString& recordText) {
  if (!FForm) return;
  if (!FForm->Parts().Games || !FForm->Parts().Games->SetEditGameRecord(recordText)) return;
  // Posted: the modal window must not run inside the sender's request.
  FForm->PostMessageToSelf(WM_EDIT_GAME);
}

}  // namespace mvgb::box
