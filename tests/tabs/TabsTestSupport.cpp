/*
 * Sets up one shared QApplication for the tab tests, waits on Qt's event loop, runs page scripts
 * and saves screenshots, and runs a small local web site. TTestSite starts an httplib server on
 * its own thread, and its one handler answers every path from four per-path tables, all guarded by
 * FLock, so the test thread can change them while requests are being served. For a path, a set
 * answer wins over a paused page, which wins over a set page; otherwise a page naming the path is
 * made up. The destructor stops the server before joining its thread.
 */
#include "TabsTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWidget>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "TestSupport.h"
#include "shell/ProductFolders.h"
#include "shell/Resource.h"
#include "shell/StyleBook.h"
#include "shell/tabs/BrowserEngine.h"

namespace mvgb::test {

QApplication& TabsTestApp() {
  // The lambda runs once, on the first call; later calls get the same application, which is made
  // with new and never deleted.
  static QApplication* app = [] {
    // The environment has to be set before the QApplication exists. Flags the caller already set
    // are kept.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // With no X display, the offscreen platform is used.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    box::SetProgramDirForTesting(ProgramDir());
    box::PrepareBrowserEngine();
    // These are static because QApplication keeps referring to argc and argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "tabs_test";
    static char* argv[] = {name, nullptr};
    auto* created = new QApplication(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromUtf8("米沃游戏盒"));
    // Closing the last window of a test does not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    box::TResource::Load();
    box::TStyleBook::InstallFonts();
    return created;
  }();
  return *app;
}

// Each round handles events for at most 20 ms. After the time-out, done is asked once more, so a
// condition met during the last round still counts.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return done();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs) {
  // The result is held in shared ownership: if the time-out passes first, the callback can still
  // arrive later and must find its storage alive.
  auto result = std::make_shared<std::optional<QVariant>>();
  page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
  WaitUntil([&] { return result->has_value(); }, timeoutMs);
  return result->value_or(QVariant());
}

void SaveScreenshot(QWidget* widget, const QString& name) {
  const QString dir = QStringLiteral(MVGB_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  widget->grab().save(dir + "/" + name + ".png");
}

TTestSite::TTestSite(int port) : FServer(std::make_unique<httplib::Server>()) {
  FServer->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::string page;
    int pauseMs = 0;
    {
      std::lock_guard<std::mutex> hold(FLock);
      // Every request is counted, including set answers and paused pages.
      ++FRequests[request.path];
      if (auto answer = FAnswers.find(request.path); answer != FAnswers.end()) {
        response.status = answer->second.Status;
        for (const auto& [name, value] : answer->second.Headers) response.set_header(name, value);
        // An empty body sets no content, so an answer such as 204 goes out with no body.
        if (!answer->second.Body.empty()) response.set_content(answer->second.Body, "application/octet-stream");
        return;
      }
      auto paused = FPausedPages.find(request.path);
      auto it = FPages.find(request.path);
      if (paused == FPausedPages.end()) {
        page = it != FPages.end() ? it->second
                                  : "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + request.path +
                                        "</title></head><body>" + request.path + "</body></html>";
      } else if (paused->second.First.empty()) {
        page = paused->second.Rest;
        pauseMs = paused->second.PauseMs;
      } else {
        // The parts are copied because the provider runs after the lock is released, and the map
        // entry may change by then.
        const TPausedPage parts = paused->second;
        response.set_chunked_content_provider("text/html; charset=utf-8", [parts](size_t, httplib::DataSink& sink) {
          // A failed write means the client has gone, and returning false ends the answer.
          if (!sink.write(parts.First.data(), parts.First.size())) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(parts.PauseMs));
          if (!sink.write(parts.Rest.data(), parts.Rest.size())) return false;
          sink.done();
          return true;
        });
        return;
      }
    }
    // The pause happens outside the lock, so setters and Requests are not held up by it.
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    response.set_content(page, "text/html; charset=utf-8");
  });
  if (port > 0) {
    if (!FServer->bind_to_port("127.0.0.1", port)) throw std::runtime_error("port " + std::to_string(port) + " is taken");
    FPort = port;
  } else {
    FPort = FServer->bind_to_any_port("127.0.0.1");
  }
  // listen_after_bind blocks until stop, so it needs its own thread. The constructor waits until
  // the server is running.
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  while (!FServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TTestSite::~TTestSite() {
  // stop has to come first, or join would wait forever on the listening thread.
  FServer->stop();
  FThread.join();
}

std::string TTestSite::Origin() const { return "http://127.0.0.1:" + std::to_string(FPort); }

void TTestSite::SetPage(const std::string& path, const std::string& html) {
  std::lock_guard<std::mutex> hold(FLock);
  FPages[path] = html;
}

void TTestSite::SetPausedPage(const std::string& path, const std::string& first, const std::string& rest,
                              int pauseMs) {
  std::lock_guard<std::mutex> hold(FLock);
  FPausedPages[path] = {first, rest, pauseMs};
}

void TTestSite::SetAnswer(const std::string& path, int status, std::map<std::string, std::string> headers,
                          const std::string& body) {
  std::lock_guard<std::mutex> hold(FLock);
  FAnswers[path] = {status, std::move(headers), body};
}

// A path that was never asked for counts 0.
int TTestSite::Requests(const std::string& path) const {
  std::lock_guard<std::mutex> hold(FLock);
  auto it = FRequests.find(path);
  return it == FRequests.end() ? 0 : it->second;
}

void UseContentServer(const std::string& origin) {
  const std::string file = NewTempDir("deploy") + "/Deploy.ini";
  // All three servers point at one origin; Website gets a trailing slash. setenv overwrites any
  // earlier value.
  WriteFile(file, "[Servers]\nContent=" + origin + "\nAccount=" + origin + "\nWebsite=" + origin + "/\n");
  setenv("MVGB_DEPLOY_INI", file.c_str(), 1);
}

}  // namespace mvgb::test
