/*
 * Builds the install tests' world and helpers. Game packages are written as zip archives to a
 * temporary file and read back as bytes. The fixture keeps one games folder per process, which
 * PrepareInstallWorld sets in the configuration once. SetUp needs that folder, turns off the
 * install settings and empties the download and game tables before opening the box. TearDown waits
 * out every finished row's installation, then closes tips before the window goes.
 */
#include "InstallTestSupport.h"

#include <QApplication>
#include <QPointer>

#include "ArchiveFixtures.h"
#include "BoxTestSupport.h"
#include "DownloadsTestSupport.h"
#include "TestSupport.h"
#include "broker/BrokerClient.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadedItem.h"
#include "downloads/DownloadsPart.h"
#include "options/ConfigClient.h"
#include "platform/Ansi.h"
#include "platform/BStr.h"
#include "shell/TipForm.h"

namespace mvgb::test {
namespace {
// Empty until the first PrepareInstallWorld; after that every suite in the process shares this
// folder and its configuration setting.
std::string GamesFolder;

// Goes through a real file, so the bytes are exactly what WriteArchive produces, in a folder from
// NewTempDir.
std::string ArchiveBytes(const std::vector<TFixtureEntry>& entries) {
  const std::string path = NewTempDir("package") + "/package.zip";
  WriteArchive(path, "zip", entries);
  return ReadFile(path);
}

// Hidden tip windows are skipped, so a tip already closed no longer counts.
std::vector<box::TTipForm*> Tips() {
  std::vector<box::TTipForm*> tips;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* tip = qobject_cast<box::TTipForm*>(w); tip && tip->isVisible()) tips.push_back(tip);
  return tips;
}
}  // namespace

std::string GamePackage(int softId, const std::string& name, const std::string& program) {
  const std::string description = "[setup]\r\nSoftId=" + std::to_string(softId) + "\r\nAppTitle=" + name +
                                  "\r\nAppName=bin\\game.exe\r\nStarEndPath=bin\r\n";
  // The description is converted from UTF-8 to the ANSI encoding before it is zipped.
  return ArchiveBytes({{"RunGame.ini", os::Utf8ToAnsi(description)},
                       {"bin", "", TFixtureEntry::Directory},
                       {"bin/game.exe", program}});
}

std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<TFixtureEntry> entries;
  for (const auto& [path, data] : files) entries.push_back({path, data});
  return ArchiveBytes(entries);
}

box::TTipForm* WaitForTip() {
  box::TTipForm* found = nullptr;
  WaitUntil([&] {
    const auto tips = Tips();
    found = tips.empty() ? nullptr : tips.front();
    return found != nullptr;
  });
  return found;
}

void CloseTips() {
  for (box::TTipForm* tip : Tips()) tip->close();
}

void InstallFixture::PrepareInstallWorld(const std::function<void(const std::string&)>& prepareCopy) {
  PrepareDownloadsWorld(prepareCopy);
  // A later suite keeps the first one's folder and does not set the path again.
  if (!GamesFolder.empty()) return;
  GamesFolder = NewTempDir("games") + "/";
  BStrHolder games(BStrFromUtf8(GamesFolder));
  ASSERT_EQ(box::GetConfig()->SetGamesPath(games.Get()), 0);
}

void InstallFixture::SetUp() {
  // Fails when the suite's set-up never prepared the world.
  ASSERT_FALSE(GamesFolder.empty());
  ASSERT_EQ(box::GetConfig()->SetDeleteConfirm(false), 0);
  ASSERT_EQ(box::GetConfig()->SetAutoInstall(false), 0);
  ASSERT_EQ(box::GetConfig()->SetInstalledTip(false), 0);
  // Records are deleted one by one by id, so each test starts with empty lists and no games.
  for (const char* table : {"Download", "Downloaded", "ExeGame"})
    for (const text::Json& r : broker::QueryTable(table)) broker::DeleteItem(table, text::JsonInt(r, "id"));
  Form = OpenBox();
  ASSERT_TRUE(Form);
}

void InstallFixture::TearDown() {
  // No installation outlives its test: its answer would arrive in the next one.
  if (Form) {
    for (box::TDownloadedItem* row : Part().DownloadedRows()) EXPECT_TRUE(WaitInstalled(row));
  }
  CloseTips();
  Form.reset();
}

box::TDownloadsPart& InstallFixture::Part() { return Downloads(*Form); }

box::TDownloadedItem* InstallFixture::AddFinished(int id, const std::string& fileName, const std::string& bytes) {
  const std::string path = DownloadsFolder() + fileName;
  WriteFile(path, bytes);
  const text::Json record = {{"type", "Downloaded"},      {"id", id},
                             {"name", fileName},          {"url", "http://127.0.0.1/" + fileName},
                             {"fullFileName", path},      {"fileSize", static_cast<int64_t>(bytes.size())},
                             {"createTime", box::LocalClockSeconds()}, {"totalSeconds", 3}};
  // When the broker refuses the record, no row is made and the caller gets null.
  if (!broker::UpdateItem(record)) return nullptr;
  box::TDownloadedItem* row = Part().AddDownloadedItem(record);
  QCoreApplication::processEvents();  // shown: the row's style is applied
  return row;
}

bool InstallFixture::WaitInstalled(box::TDownloadedItem* row) {
  QPointer<box::TDownloadedItem> guard(row);
  // A row deleted during the wait ends it but counts as false; the wait gives up after 60 seconds.
  return WaitUntil([&] { return !guard || !guard->Installing(); }, 60000) && guard;
}

void InstallFixture::ScreenshotFinishedList(const QString& name) {
  // The window gets a fixed size, and events are processed before the capture so the page switch
  // and layout are drawn.
  Form->resize(1000, 640);
  Form->ShowPage(6, 1);
  Form->ShowDownloadList(2);
  QCoreApplication::processEvents();
  SaveScreenshot(Form.get(), name);
}

const std::string& InstallFixture::Games() { return GamesFolder; }

}  // namespace mvgb::test
