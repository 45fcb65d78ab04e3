// The main window with the link part: the scheme handler is registered with the desktop when the
// window is created, box links go on to the download list, other texts stop, and without a
// download list the parsed link is written to the debugger output.
#include <gtest/gtest.h>

#include <QtTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <unistd.h>

#include "BoxTestSupport.h"
#include "TestSupport.h"
#include "links/BoxUrlProtocal.h"
#include "links/LinkPart.h"
#include "platform/Ansi.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "platform/SafeFile.h"
#include "shell/MainForm.h"
#include "text/Base64.h"

namespace mvgb {
namespace {

using box::TMainForm;
using box::TMainFormParts;

class TRecordingDownloads : public box::IDownloadsPart {
 public:
  void Attach(TMainForm&) override {}
  void DownloadFromUrl(const QString& url) override { Urls.push_back(url); }
  void StopAllDownloads() override {}
  std::vector<QString> Urls;
};

/// Collects what the process writes to standard error while it lives.
class TStderrCapture {
 public:
  TStderrCapture() : FPath(test::NewTempDir("stderr") + "/err.txt") {
    std::fflush(stderr);
    FSaved = dup(STDERR_FILENO);
    FILE* file = std::fopen(FPath.c_str(), "w");
    dup2(fileno(file), STDERR_FILENO);
    std::fclose(file);
  }
  ~TStderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    return test::ReadFile(FPath);
  }
 private:
  void Restore() {
    if (FSaved < 0) return;
    std::fflush(stderr);
    dup2(FSaved, STDERR_FILENO);
    close(FSaved);
    FSaved = -1;
  }
  std::string FPath;
  int FSaved = -1;
};

class LinkPartTest : public ::testing::Test {
 protected:
  void SetUp() override { test::BoxTestApp(); }

  std::unique_ptr<TMainForm> Open(bool withDownloads) {
    TMainFormParts parts;
    parts.Link = std::make_unique<box::TLinkPart>();
    if (withDownloads) {
      auto downloads = std::make_unique<TRecordingDownloads>();
      Downloads = downloads.get();
      parts.Downloads = std::move(downloads);
    }
    return std::make_unique<TMainForm>(std::move(parts), [] { return false; });
  }

  static QString Link(const std::string& fields) {
    return QString::fromStdString("mvgb://" + text::Base64Encode(os::Utf8ToAnsi(fields)));
  }

  TRecordingDownloads* Downloads = nullptr;
};

TEST_F(LinkPartTest, CreationMakesTheBoxTheDesktopsHandlerOfBoxLinks) {
  const std::string handler = os::RoamingAppDataDir() + "/applications/mvgb-mvgb-handler.desktop";
  std::remove(handler.c_str());
  const auto form = Open(true);
  const std::string command = "\"" + os::ExecutablePath() + "\" \"%1\"";
  EXPECT_EQ(os::Registry(os::RegistryRoot::ClassesRoot).ReadString("mvgb\\Shell\\Open\\Command", ""), command);
  const std::string entry = test::ReadFile(handler);
  EXPECT_NE(entry.find("Exec=" + os::ExecutablePath() + " %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/mvgb;"), std::string::npos) << entry;
  EXPECT_NE(test::ReadFile(os::ConfigHomeDir() + "/mimeapps.list").find("x-scheme-handler/mvgb=mvgb-mvgb-handler.desktop"),
            std::string::npos);
}

// The start has the registration's durable writes done on a thread of their own while it builds
// the window; the creation step waits for that one (here held up by another writer of the
// registry), so everything is there once the window exists, as when the creation writes it.
TEST_F(LinkPartTest, ARegistrationStartedAheadIsWaitedForByTheCreation) {
  const std::string handler = os::RoamingAppDataDir() + "/applications/mvgb-mvgb-handler.desktop";
  const std::string defaults = os::ConfigHomeDir() + "/mimeapps.list";
  std::remove(handler.c_str());
  std::remove(defaults.c_str());
  const os::RegistryStore store(os::RegistryRoot::ClassesRoot);
  ASSERT_TRUE(os::ForceDirectories(std::filesystem::path(store.FilePath()).parent_path().string(), 0700));
  auto busy = std::make_unique<os::FileLock>(store.FilePath() + ".lock");
  ASSERT_TRUE(busy->Locked());
  box::TBoxUrlProtocal::RegisterProtocolAhead();
  auto creation = std::async(std::launch::async, [] { box::TBoxUrlProtocal::RegisterProtocol(); });
  EXPECT_EQ(creation.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the creation went on before the registration was written";
  busy.reset();
  creation.get();
  EXPECT_NE(test::ReadFile(handler).find("MimeType=x-scheme-handler/mvgb;"), std::string::npos);
  EXPECT_NE(test::ReadFile(defaults).find("x-scheme-handler/mvgb=mvgb-mvgb-handler.desktop"), std::string::npos);
  // Waited for once: the next creation writes afresh.
  std::remove(handler.c_str());
  const auto form = Open(true);
  EXPECT_NE(test::ReadFile(handler).find("MimeType=x-scheme-handler/mvgb;"), std::string::npos);
}

TEST_F(LinkPartTest, BoxLinksReachTheDownloadListAndOtherTextsStop) {
  const auto form = Open(true);
  const QString game = Link("42|游戏|http://pkg.test/g.zip");
  form->DownloadFromUrl(game);
  form->DownloadFromUrl(Link("42|游戏"));  // two fields
  form->DownloadFromUrl(QStringLiteral("http://pkg.test/g.zip"));
  form->DownloadFromUrl(QStringLiteral("mvgb://"));
  const QString noAddress = Link("43|游戏|") + "/";
  form->DownloadFromUrl(noAddress);
  EXPECT_EQ(Downloads->Urls, (std::vector<QString>{game, noAddress}));
}

TEST_F(LinkPartTest, WithoutDownloadListTheParsedLinkIsLogged) {
  const auto form = Open(false);
  setenv("MVGB_DEBUG", "1", 1);
  std::string output;
  {
    TStderrCapture capture;
    form->DownloadFromUrl(Link("42|游戏|http://pkg.test/g.zip"));
    form->DownloadFromUrl(QStringLiteral("mvgb://QUJD"));
    output = capture.Text();
  }
  unsetenv("MVGB_DEBUG");
  EXPECT_NE(output.find("42|游戏|http://pkg.test/g.zip\nDownloadFromUrl: no download list in this box; the link is not started\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("DownloadFromUrl mvgb://QUJD\nDownloadFromUrl: not a box link\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace mvgb
