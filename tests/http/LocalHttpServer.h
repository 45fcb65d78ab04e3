#pragma once
// An in-process HTTP server on 127.0.0.1 at a port chosen by the system, for client tests.
#include <chrono>
#include <string>
#include <thread>

#include <httplib.h>

namespace mvgb::test {

class LocalHttpServer {
 public:
  httplib::Server Server;

  LocalHttpServer() = default;
  ~LocalHttpServer() { Stop(); }

  /// Binds and starts serving; the base address ("http://127.0.0.1:<port>"), empty on failure.
  std::string Start() {
    FPort = Server.bind_to_any_port("127.0.0.1");
    if (FPort <= 0) return {};
    // The server's worker threads exist before Start returns (the server would make them only
    // once it runs): tests that count this process's threads see none of them come later.
    auto* workers = new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
    Server.new_task_queue = [workers] { return workers; };  // taken, and deleted, by the one listen
    FThread = std::thread([this] { Server.listen_after_bind(); });
    // stop() is ignored until the server runs: wait for it, so that Stop() never hangs.
    while (!Server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return BaseUrl();
  }
  void Stop() {
    if (FThread.joinable()) {
      Server.stop();
      FThread.join();
    }
  }
  int Port() const { return FPort; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FPort); }

 private:
  int FPort = 0;
  std::thread FThread;
};

}  // namespace mvgb::test
