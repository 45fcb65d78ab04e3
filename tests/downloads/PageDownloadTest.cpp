// A portal page in the box's own browser asks for a download through its bridge: the 下载 button
// of a game card (the page's own mvbox.callApi("Download", …)) adds the game's row to the
// download list, and the package arrives byte-exact from the portal.
#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <cstdlib>
#include <memory>

#include "../portal/PortalProcess.h"
#include "BoxTestSupport.h"
#include "DownloadsTestSupport.h"
#include "TestSupport.h"
#include "downloads/DownloadItem.h"
#include "downloads/DownloadedItem.h"
#include "downloads/DownloadsPart.h"
#include "options/ConfigClient.h"
#include "shell/MainForm.h"
#include "shell/MvCore.h"
#include "shell/tabs/BrowserEngine.h"
#include "shell/tabs/BrowserTabs.h"
#include "shell/tabs/TabItem.h"

namespace mvgb {
namespace {

QVariant RunScript(QWebEnginePage* page, const QString& script) {
  auto result = std::make_shared<std::optional<QVariant>>();
  page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
  test::WaitUntil([&] { return result->has_value(); }, 10000);
  return result->value_or(QVariant());
}

class PageDownloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The portal is the content server: its pages are trusted and get the bridge.
    Portal = new test::PortalProcess();
    const std::string deploy = test::NewTempDir("deploy") + "/Deploy.ini";
    const std::string origin = Portal->BaseUrl();
    test::WriteFile(deploy, "[Servers]\nContent=" + origin + "\nAccount=" + origin + "\nWebsite=" + origin + "/\n");
    setenv("MVGB_DEPLOY_INI", deploy.c_str(), 1);
    // The browser engine is prepared before the application exists.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    box::PrepareBrowserEngine();
    test::PrepareDownloadsWorld();
    // The bridge's callApi goes through the core module, as in the box program.
    ASSERT_TRUE(box::TMvCore::Load());
  }
  static void TearDownTestSuite() {
    delete Portal;
    Portal = nullptr;
  }
  static test::PortalProcess* Portal;
};
test::PortalProcess* PageDownloads::Portal = nullptr;

// A card's 下载 button: the page's own mvbox.callApi("Download", …) reaches the box's lists and
// the package arrives byte-exact.
TEST_F(PageDownloads, APortalCardsDownloadButtonAddsARowThatCompletes) {
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(Portal->port, 0);
  box::GetConfig()->SetAutoInstall(false);
  box::TMainForm form(box::CreateMainFormParts(), [] { return false; });
  form.resize(1000, 640);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* tabs = dynamic_cast<box::TBrowserTabs*>(form.Parts().Tabs.get());
  ASSERT_NE(tabs, nullptr);
  auto& part = test::Downloads(form);

  // The start tabs: 推荐游戏 shows the portal's cards, and its page holds the bridge.
  box::TTabItem* recommended = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] {
    recommended = qobject_cast<box::TTabItem*>(tabs->Control()->Tab(1));
    return recommended && recommended->Browser &&
           RunScript(recommended->Browser->page(),
                     "typeof window.mvbox === 'object' && document.querySelectorAll('#games .card').length > 0")
               .toBool();
  }, 30000));
  EXPECT_TRUE(part.DownloadRows().empty());

  // The page's own button: downloadGame() asks the box through mvbox.callApi("Download", …).
  EXPECT_EQ(RunScript(recommended->Browser->page(),
                      "var b = document.querySelector('.card[data-id=\"1001\"] .actions button:last-child');"
                      "b ? (b.click(), b.textContent) : 'none'")
                .toString(),
            QStringLiteral("下载"));
  // A row for the game: still downloading, or (the demo package is small and the row hands a
  // finished package on at once) already in the finished list by the time of the look.
  const box::TDownloadItemBase* row = nullptr;
  const QListWidget* list = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] {
    list = part.DownloadRows().empty() ? form.DownloadedListBox : form.DownloadListBox;
    row = list->count() == 1 ? qobject_cast<const box::TDownloadItemBase*>(list->itemWidget(list->item(0))) : nullptr;
    return row != nullptr;
  }, 20000));
  EXPECT_EQ(form.DownloadListBox->count() + form.DownloadedListBox->count(), 1);
  EXPECT_EQ(row->Id, 1001);
  EXPECT_EQ(row->Name, QStringLiteral("星际跳跃"));
  EXPECT_EQ(row->Url, QString::fromStdString(Portal->BaseUrl() + "/down.asp?id=1001"));

  // The package completes into the finished list, byte-exact.
  ASSERT_TRUE(test::WaitUntil([&] { return part.DownloadedRows().size() == 1; }, 30000));
  const box::TDownloadedItem* finished = part.DownloadedRows()[0];
  EXPECT_EQ(finished->Id, 1001);
  const std::string package = test::ReadFile(Portal->root + "/packages/StarJump.zip");
  ASSERT_FALSE(package.empty());
  EXPECT_EQ(test::ReadFile(finished->FullFileName.toStdString()), package);
  EXPECT_EQ(finished->FileSize, static_cast<int64_t>(package.size()));
  EXPECT_TRUE(part.DownloadRows().empty());
  part.StopAllDownloads();
}

}  // namespace
}  // namespace mvgb
