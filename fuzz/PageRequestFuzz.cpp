// Page requests as the box receives them from other processes: the WM_COPYDATA payload (UTF-16
// code units) read into the request text, then the handler its "apiName" picks, executed against
// a main window stand-in. The input is the payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "channel/PageApiChannel.h"
#include "shell/pageapi/ApiHandlerFactory.h"
#include "shell/pageapi/PageApiTarget.h"
#include "text/Json.h"

namespace {

// Requests are small; a megabyte still parses in milliseconds and leaves room for deep nesting.
constexpr size_t kMaxInput = 1024 * 1024;

/// The main window's side of the handlers: takes what they ask and answers with a small list.
class TStandInWindow : public mvgb::box::IPageApiTarget {
 public:
  bool OpenTab(const QString&, int, const QString&, const QString&) override { return true; }
  bool OpenGameTab(uint64_t, const QString&, const QString&, int32_t) override { return true; }
  bool AttachGameWindow(uint64_t, int32_t) override { return true; }
  mvgb::text::Json BuildDownloadInfoArray() override {
    return mvgb::text::Json::array({{{"id", 1}, {"state", 11}}});
  }
  void DownloadFromUrl(const QString&) override {}
  void RequestHomeRefresh() override {}
  void ShowEditGame(const QString&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // "DownloadTask" writes into the reply area the request names.
  mvgb::fuzz::UsePrivateRuntimeFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::vector<uint8_t> payload(data, data + size);
  TStandInWindow window;
  mvgb::box::DispatchPageRequest(mvgb::channel::ReadCopyDataText(payload), window, 0);
  return 0;
}
