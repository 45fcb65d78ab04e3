/*
 * Prepares, once per test process, the shared setting for the download tests: a copy of the
 * program folder, the registered broker, the bound downloader and a private downloads folder
 * stored in the configuration; the accessors then return those two paths, and the helpers build
 * box links, main windows and row waits on top of them.
 */
#include "DownloadsTestSupport.h"

#include <gtest/gtest.h>

#include <QtTest>

#include "BoxTestSupport.h"
#include "TestSupport.h"
#include "download/NxDownloader.h"
#include "downloads/DownloadItem.h"
#include "downloads/DownloadsPart.h"
#include "links/LinkPart.h"
#include "options/ConfigClient.h"
#include "platform/Ansi.h"
#include "platform/Automation.h"
#include "platform/BStr.h"
#include "shell/ProductFolders.h"
#include "shell/pageapi/PageApi.h"
#include "text/Base64.h"

namespace mvgb::test {
namespace {
std::string Copy;
std::string Folder;
}  // namespace

void PrepareDownloadsWorld(const std::function<void(const std::string&)>& prepareCopy) {
  // A non-empty copy path marks the setting as prepared, so later calls, and their `prepareCopy`,
  // do nothing.
  if (!Copy.empty()) return;
  BoxTestApp();
  Copy = CopyProgramDir();
  // Runs before the copy is set as program folder and before anything binds it, so its changes are
  // seen.
  if (prepareCopy) prepareCopy(Copy);
  box::SetProgramDirForTesting(Copy);
  ASSERT_TRUE(os::RegisterAutomationServer("MvGameBox.Manager", Copy + "libManager.so"));
  ASSERT_TRUE(download::TNxDownloader::Bind(Copy));
  ASSERT_TRUE(box::ConfigModuleBound());
  Folder = NewTempDir("downloads") + "/";
  BStrHolder path(BStrFromUtf8(Folder));
  ASSERT_EQ(box::GetConfig()->SetDownloadsPath(path.Get()), 0);
}

const std::string& ProgramCopy() { return Copy; }
const std::string& DownloadsFolder() { return Folder; }

QString BoxLink(int id, const QString& name, const std::string& url) {
  const std::string text = os::Utf8ToAnsi(std::to_string(id) + "|" + name.toStdString() + "|" + url);
  return QStringLiteral("mvgb://") + QString::fromStdString(text::Base64Encode(text));
}

std::unique_ptr<box::TMainForm> OpenBox() {
  box::TMainFormParts parts;
  parts.Link = std::make_unique<box::TLinkPart>();
  parts.Downloads = std::make_unique<box::TDownloadsPart>();
  parts.PageApi = std::make_unique<box::TPageApi>();
  auto form = std::make_unique<box::TMainForm>(std::move(parts), [] { return false; });
  form->show();
  // On failure the form is destroyed and callers get null.
  if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
  return form;
}

box::TDownloadsPart& Downloads(box::TMainForm& form) {
  return *static_cast<box::TDownloadsPart*>(form.Parts().Downloads.get());
}

bool WaitForState(box::TDownloadItem* row, int state, int timeoutMs) {
  QPointer<box::TDownloadItem> guard(row);
  // The guard turns null if the row is deleted; the wait then stops and the result is false.
  return WaitUntil([&] { return !guard || guard->State == state; }, timeoutMs) && guard && guard->State == state;
}

}  // namespace mvgb::test
