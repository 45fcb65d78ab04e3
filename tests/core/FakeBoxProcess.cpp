/*
 * Runs fake_box as a child process for the life of one TFakeBox. The constructor spawns it and
 * polls until the box window exists. The destructor asks it to close and kills it if it lingers.
 * Requests and RequestObjects parse the record file the child appends to.
 */
#include "FakeBoxProcess.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"
#include "channel/PageApiChannel.h"
#include "platform/WindowMessages.h"

namespace mvgb::test {

TFakeBox::TFakeBox(const std::string& replyMode, int delayMs)
    : FRecordFile(NewTempDir("box") + "/requests.txt") {
  FProcess = os::Process::Spawn(
      {TestProgramDir() + "fake_box", FRecordFile, replyMode, std::to_string(delayMs)});
  if (!FProcess) throw std::runtime_error("cannot start fake_box");
  // Polls every 10 ms for up to 20 s, and gives up early once the child has exited, so a failed
  // start throws instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!channel::FindBoxWindow()) {
    if (std::chrono::steady_clock::now() > deadline || !FProcess->Running())
      throw std::runtime_error("fake_box did not come up");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TFakeBox::~TFakeBox() {
  if (!FProcess) return;
  // WM_CLOSE makes fake_box quit its message loop; if no window is found, the wait below still
  // bounds shutdown to 10 s before a kill.
  if (const auto box = channel::FindBoxWindow()) os::PostMessage(*box, os::WM_CLOSE, 0, 0);
  if (!FProcess->WaitFor(10000)) {
    FProcess->Kill();
    FProcess->Wait();
  }
}

std::vector<std::string> TFakeBox::Requests() const {
  std::vector<std::string> requests;
  std::istringstream lines(ReadFile(FRecordFile));
  // Each line holds one request encoded as a JSON string, so a request containing newlines still
  // takes one line; other lines are skipped.
  for (std::string line; std::getline(lines, line);) {
    const std::optional<text::Json> entry = text::ParseJson(line);
    if (entry && entry->is_string()) requests.push_back(entry->get<std::string>());
  }
  return requests;
}

std::vector<text::Json> TFakeBox::RequestObjects() const {
  std::vector<text::Json> objects;
  for (const std::string& request : Requests())
    if (std::optional<text::Json> object = text::ParseJson(request)) objects.push_back(std::move(*object));
  return objects;
}

}  // namespace mvgb::test
