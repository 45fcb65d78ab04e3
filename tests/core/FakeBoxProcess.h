#pragma once
// Starts the fake box (a separate process owning the box's endpoint) for one test and reads back
// the requests it recorded.
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "text/Json.h"

namespace mvgb::test {

class TFakeBox {
 public:
  /// Starts fake_box with the reply mode ("echo", "none", "file:<path>") and waits until its
  /// window can be found. Throws when it does not come up.
  explicit TFakeBox(const std::string& replyMode = "echo", int delayMs = 0);
  ~TFakeBox();  // closes the window and waits for the process
  /// The request texts received so far, in order.
  std::vector<std::string> Requests() const;
  /// The requests parsed as JSON (non-JSON texts are skipped).
  std::vector<text::Json> RequestObjects() const;

 private:
  std::string FRecordFile;
  std::optional<os::Process> FProcess;
};

}  // namespace mvgb::test
