#pragma once
// Shared pieces of the tab and page-channel tests: the application with the browser engine
// prepared, a small web site on 127.0.0.1 that counts its requests, waiting while Qt runs, running
// a script in a page, and screenshots.
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QApplication;
class QWebEnginePage;
class QWidget;

namespace httplib {
class Server;
}

namespace mvgb::test {

/// The test process's application (X11 under Xvfb, else offscreen), with the "res:" scheme
/// registered, the program folder pointed at build/bin and the skin loaded.
QApplication& TabsTestApp();
/// Runs the event loop until `done` answers true or `timeoutMs` passed; the last answer.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);
/// Runs a script in the page and waits for its value (invalid after the time-out).
QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs = 10000);
/// Saves a picture of a widget under build/screenshots/<name>.png.
void SaveScreenshot(QWidget* widget, const QString& name);

/// A web site on 127.0.0.1 (port chosen at run time, or the one given). Every path answers a small
/// page titled with its path unless a page was set for it; requests are counted per path.
class TTestSite {
 public:
  explicit TTestSite(int port = 0);
  ~TTestSite();
  /// "http://127.0.0.1:<port>"
  std::string Origin() const;
  std::string Url(const std::string& path) const { return Origin() + path; }
  void SetPage(const std::string& path, const std::string& html);
  /// A page sent in two parts: `first` at once, `rest` after a pause (so the browser has shown
  /// and run the first part on its own before the rest arrives). With `first` empty nothing at all
  /// is answered before the pause (the browser keeps showing the page it had).
  void SetPausedPage(const std::string& path, const std::string& first, const std::string& rest, int pauseMs);
  /// A path that answers with that status, those extra headers and that body instead of a page
  /// (204 No Content, a file sent as an attachment, ...).
  void SetAnswer(const std::string& path, int status, std::map<std::string, std::string> headers,
                 const std::string& body = "");
  int Requests(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> FServer;
  std::thread FThread;
  int FPort = 0;
  mutable std::mutex FLock;
  struct TPausedPage {
    std::string First, Rest;
    int PauseMs = 0;
  };
  struct TAnswer {
    int Status = 200;
    std::map<std::string, std::string> Headers;
    std::string Body;
  };
  std::map<std::string, std::string> FPages;
  std::map<std::string, TAnswer> FAnswers;
  std::map<std::string, TPausedPage> FPausedPages;
  std::map<std::string, int> FRequests;
};

/// Points the box's Deploy.ini at a content server (a private file named by MVGB_DEPLOY_INI).
void UseContentServer(const std::string& origin);

}  // namespace mvgb::test

