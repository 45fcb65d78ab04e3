// A second process for the messaging tests. Each mode does one side of an exchange; the test
// reads the outcome from the exit code or from the messages the child answers.
//   mutex <name> <holdMs>             exit 0 when it took the mutex (held for holdMs), 1 when it existed
//   mutex-hold <name> <readyFile>     takes the mutex, writes readyFile, waits to be killed
//   endpoint <class> <title> <readyFile>  serves a window until it gets "Test.Quit"
//   post-send <class> <title>         finds the window, posts, sends; exit 0 when the answers were right
//   shm-write <name> <size> <text>    opens an existing area and writes text at byte 0
//   shm-hold <name> <size> <readyFile>  creates the area (CreateNew), writes readyFile, waits to be killed
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"
#include "platform/WindowMessages.h"
#include "MessagingProtocol.h"

using namespace mvgb::os;
namespace proto = mvgb::test::messaging;

namespace {

void Touch(const char* path) {
  if (FILE* f = std::fopen(path, "w")) std::fclose(f);
}

[[noreturn]] void WaitToBeKilled() {
  for (;;) pause();
}

int ServeEndpoint(const std::string& className, const std::string& title, const char* readyFile) {
  MessageEndpoint* self = nullptr;
  proto::Counters counters;
  MessageEndpoint endpoint(className, title, [&](const WindowMessage& m) -> int64_t {
    const int64_t answer = proto::Answer(m, counters);
    if (m.msg == RegisterWindowMessage(proto::kQuitMessage)) self->Quit();
    return answer;
  });
  self = &endpoint;
  if (!endpoint.Valid()) return 3;
  Touch(readyFile);
  endpoint.Run(60000);
  return 0;
}

int PostAndSend(const std::string& className, const std::string& title) {
  auto window = FindWindow(className, title);
  if (!window) return 10;
  if (!PostMessage(*window, proto::kAddPost, 5, 0)) return 11;
  if (!PostMessage(*window, proto::kAddPost, 7, 0)) return 12;
  const std::string text = "hello from another process";
  auto copied = SendCopyData(*window, 9, text.data(), text.size(), 10000);
  if (copied != proto::CopyDataAnswer(9, reinterpret_cast<const uint8_t*>(text.data()), text.size())) return 13;
  // Posts and sends from one sender arrive in order, so the two posts are counted by now.
  if (SendMessage(*window, proto::kQueryPosts, 0, 0, {}, 10000) != 12) return 14;
  if (SendMessage(*window, proto::kSenderPid, 0, 0, {}, 10000) != getpid()) return 15;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "mutex" && argc == 4) {
    NamedMutex mutex(argv[2]);
    if (!mutex.Owned()) return mutex.AlreadyExists() ? 1 : 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    return 0;
  }
  if (mode == "mutex-hold" && argc == 4) {
    NamedMutex mutex(argv[2]);
    if (!mutex.Owned()) return 1;
    Touch(argv[3]);
    WaitToBeKilled();
  }
  if (mode == "endpoint" && argc == 5) return ServeEndpoint(argv[2], argv[3], argv[4]);
  if (mode == "post-send" && argc == 4) return PostAndSend(argv[2], argv[3]);
  if (mode == "shm-write" && argc == 5) {
    SharedMemory area(argv[2], std::strtoul(argv[3], nullptr, 10), SharedMemory::Mode::OpenExisting);
    if (!area.Valid()) return 1;
    std::memcpy(area.Data(), argv[4], std::min(std::strlen(argv[4]), area.Size()));
    return 0;
  }
  if (mode == "shm-hold" && argc == 5) {
    SharedMemory area(argv[2], std::strtoul(argv[3], nullptr, 10), SharedMemory::Mode::CreateNew);
    if (!area.Valid()) return 1;
    Touch(argv[4]);
    WaitToBeKilled();
  }
  std::fprintf(stderr, "messaging_child: bad arguments\n");
  return 64;
}
