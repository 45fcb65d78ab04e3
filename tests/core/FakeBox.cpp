// A stand-in for the running box in tests: owns the main window's endpoint ("TMainForm",
// "米沃游戏盒"), appends every request it receives to a record file (one JSON string per line,
// written before the send returns) and answers "DownloadTask" by writing a reply into the area the
// request names.
//
// Usage: fake_box <record-file> [echo|none|file:<path>] [delay-ms]
//   echo      reply {"result":true,"array":[],"count":0,"shareName":<name>,"seq":<n>} (default)
//   none      write nothing into the area
//   file:<p>  reply with the bytes of file <p> (UTF-8)
//   delay-ms  wait this long before writing the reply, so that callers overlap
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "channel/MemoryShare.h"
#include "channel/PageApiChannel.h"
#include "platform/WindowMessages.h"
#include "text/Json.h"
#include "text/Utf.h"

using namespace mvgb;

namespace {
std::string gRecordFile;
std::string gReplyMode = "echo";
int gDelayMs = 0;
int gSeq = 0;

void Record(const std::string& request) {
  std::ofstream out(gRecordFile, std::ios::app | std::ios::binary);
  out << text::WriteCompact(text::Json(request)) << '\n';
}

std::string ReplyFor(const std::string& shareName) {
  if (gReplyMode.rfind("file:", 0) == 0) {
    std::ifstream in(gReplyMode.substr(5), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  text::Json reply = text::Json::object();
  reply["result"] = true;
  reply["array"] = text::Json::array();
  reply["count"] = 0;
  reply["shareName"] = shareName;
  reply["seq"] = ++gSeq;
  return text::WriteCompact(reply);
}

int64_t Handle(const os::WindowMessage& message, os::MessageEndpoint*& endpoint) {
  if (message.msg == os::WM_CLOSE) {
    if (endpoint) endpoint->Quit();
    return 0;
  }
  if (message.msg != os::WM_COPYDATA) return 0;
  const std::string request = channel::ReadCopyDataText(message.data);
  Record(request);
  const std::optional<text::Json> object = text::ParseJson(request);
  if (!object || !object->is_object()) return 0;
  if (!text::SameTextIgnoringCase(text::JsonString(*object, "apiName"), "DownloadTask")) return 0;
  const std::string shareName = text::JsonString(*object, "shareName");
  if (gDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gDelayMs));
  if (gReplyMode == "none") return 0;
  channel::TMemoryShare area(shareName);
  area.WriteText(ReplyFor(shareName));
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fake_box <record-file> [echo|none|file:<path>] [delay-ms]\n");
    return 2;
  }
  gRecordFile = argv[1];
  if (argc > 2) gReplyMode = argv[2];
  if (argc > 3) gDelayMs = std::atoi(argv[3]);
  os::MessageEndpoint* self = nullptr;
  os::MessageEndpoint endpoint(channel::kBoxClassName, channel::kBoxTitle,
                               [&self](const os::WindowMessage& m) { return Handle(m, self); });
  if (!endpoint.Valid()) {
    std::fprintf(stderr, "fake_box: cannot create the endpoint\n");
    return 1;
  }
  self = &endpoint;
  endpoint.Run();
  return 0;
}
