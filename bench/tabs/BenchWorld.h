#pragma once
// Pieces the tab benchmarks share: the portal stand-in whose start pages report their load event,
// and a fresh private XDG world for each box process.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/Paths.h"

namespace mvgb::bench {

/// The portal stand-in: the two start pages report their load event to "/loaded".
class TSite {
 public:
  TSite() {
    const std::string page = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>bench</title></head><body>"
                             "<h1>bench</h1><script>addEventListener('load', function () {"
                             " fetch('/loaded?p=' + encodeURIComponent(location.pathname)); });</script></body></html>";
    FServer.Get("/loaded", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> hold(FLock);
        FLoaded.insert(request.get_param_value("p"));
      }
      FChanged.notify_all();
      response.set_content("", "text/plain");
    });
    FServer.Get(".*", [page](const httplib::Request&, httplib::Response& response) {
      response.set_content(page, "text/html; charset=utf-8");
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    while (!FServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TSite() {
    FServer.stop();
    FThread.join();
  }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  void Reset() {
    std::lock_guard<std::mutex> hold(FLock);
    FLoaded.clear();
  }
  /// Waits until every path has reported; false after the time-out.
  bool WaitFor(const std::set<std::string>& paths, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> hold(FLock);
    return FChanged.wait_for(hold, timeout, [&] {
      return std::includes(FLoaded.begin(), FLoaded.end(), paths.begin(), paths.end());
    });
  }

 private:
  httplib::Server FServer;
  std::thread FThread;
  int FPort = 0;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::set<std::string> FLoaded;
};

/// A fresh private world for one box process (so it is always a first instance).
inline void NewWorld(const std::string& root, int run) {
  const std::string world = root + "/run" + std::to_string(run);
  for (const char* sub : {"config", "data", "runtime", "cache"}) mvgb::os::ForceDirectories(world + "/" + sub);
  setenv("XDG_CONFIG_HOME", (world + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (world + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (world + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (world + "/runtime").c_str(), 1);
}

}  // namespace mvgb::bench
