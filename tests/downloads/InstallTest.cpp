// The install hand-off of the finished-downloads list with the real installer module, broker,
// database and configuration in a private copy of the program folder: a finished zip package
// installs by its button and by itself after its download, ends as an "ExeGame" record and shows
// the tip; a failed installation gives its buttons back and says why; deleting a finished row
// takes its record and package but leaves the installed game.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "ArchiveFixtures.h"
#include "PeFixtures.h"
#include "BoxTestSupport.h"
#include "DownloadsTestSupport.h"
#include "InstallTestSupport.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "broker/BrokerClient.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadedItem.h"
#include "downloads/DownloadsPart.h"
#include "options/ConfigClient.h"
#include "shell/ProductFolders.h"
#include "shell/TipForm.h"

namespace mvgb {
namespace {

using box::TDownloadedItem;

class Install : public test::InstallFixture {};

TEST_F(Install, TheButtonInstallsTheGameAndAgainReplacesItsRecord) {
  ASSERT_EQ(box::GetConfig()->SetInstalledTip(true), 0);
  // The program carries 32×32 icons at 32 bits and a 48×48 one at 8 bits: the larger one wins.
  test::TPeSpec program;
  program.Icons = {{1, test::IconBitmap(32, 32, 0x20)}, {2, test::IconBitmap(48, 8, 0x60)}};
  program.Groups = {{1, {{32, 32, 32, 1}, {48, 48, 8, 2}}}};
  TDownloadedItem* row = AddFinished(501, "Star.zip", test::GamePackage(501, "星际游戏", test::MakePe(program)));
  ASSERT_NE(row, nullptr);
  auto* install = row->Part<QPushButton>("InstBtn");
  auto* del = row->Part<QPushButton>("DelBtn");
  ASSERT_TRUE(install && del);
  EXPECT_EQ(install->text(), QStringLiteral("安装"));
  const QLabel* icon = row->Part<QLabel>("IconImg");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());  // the desktop's icon for the package type

  const int64_t before = box::LocalClockSeconds();
  QTest::mouseClick(install, Qt::LeftButton);
  EXPECT_TRUE(row->Installing());
  EXPECT_FALSE(install->isEnabled());
  EXPECT_FALSE(del->isEnabled());
  EXPECT_EQ(install->text(), QStringLiteral("安装中"));
  ASSERT_TRUE(WaitInstalled(row));
  EXPECT_TRUE(install->isEnabled());
  EXPECT_TRUE(del->isEnabled());
  EXPECT_EQ(install->text(), QStringLiteral("安装"));
  EXPECT_FALSE(row->Part<QLabel>("ErrorReason")->isVisibleTo(row));

  const text::Json games = broker::QueryTable("ExeGame");
  ASSERT_EQ(games.size(), 1u) << games.dump();
  const text::Json& game = games[0];
  const std::string target = Games() + "Star/";
  EXPECT_EQ(text::JsonInt(game, "id"), 501);
  EXPECT_EQ(text::JsonString(game, "name"), "星际游戏");
  EXPECT_EQ(text::JsonString(game, "fullFileName"), target + "bin/game.exe");
  EXPECT_EQ(text::JsonString(game, "gameDirectory"), target);
  const int64_t first = text::JsonInt(game, "createTime");
  EXPECT_GE(first, before);
  EXPECT_LE(first, box::LocalClockSeconds());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(target + "bin/game.exe")));
  // The program's best icon as the game's picture.
  const std::string iconFile = box::IconDir() + "ExeGame_501.bmp";
  EXPECT_EQ(text::JsonString(game, "icon"), iconFile);
  const QImage picture(QString::fromStdString(iconFile));
  EXPECT_EQ(picture.size(), QSize(48, 48));
  EXPECT_EQ(picture.pixelColor(20, 20), QColor(0x00, 0x60, 0x60));  // palette entry 0x60 of the fixture

  // The tip names the game.
  QPointer<box::TTipForm> tip = test::WaitForTip();
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->TxtGameName->text(), QStringLiteral("星际游戏"));
  test::SaveScreenshot(tip, "install_tip");
  tip->close();
  ScreenshotFinishedList("install_finished_list");

  // Again, a second later on the local clock: the same record with a new createTime.
  ASSERT_TRUE(test::WaitUntil([&] { return box::LocalClockSeconds() > first; }, 5000));
  row->Install();
  ASSERT_TRUE(WaitInstalled(row));
  const text::Json again = broker::QueryTable("ExeGame");
  ASSERT_EQ(again.size(), 1u) << again.dump();
  EXPECT_GT(text::JsonInt(again[0], "createTime"), first);
  test::CloseTips();
}

TEST_F(Install, ACompletedDownloadInstallsItselfWhenTheSettingSaysSo) {
  test::TTestHttpServer server;
  server.Serve("/pkg/Auto.zip", {.Data = test::GamePackage(502, "自动安装"), .ETag = "\"a\""});
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic);
    ASSERT_EQ(box::GetConfig()->SetAutoInstall(automatic), 0);
    Form->DownloadFromUrl(test::BoxLink(502, "自动安装", server.Url("/pkg/Auto.zip")));
    TDownloadedItem* row = nullptr;
    ASSERT_TRUE(test::WaitUntil([&] {
      const auto rows = Part().DownloadedRows();
      row = rows.size() == 1 ? rows[0] : nullptr;
      return row != nullptr;
    }));
    // Installing by itself, or already done with it (a small package may be unpacked before this
    // look); the record below tells which way it went.
    EXPECT_EQ(row->Installing() || broker::QueryTable("ExeGame").size() == 1u, automatic);
    ASSERT_TRUE(WaitInstalled(row));
    EXPECT_EQ(broker::QueryTable("ExeGame").size(), automatic ? 1u : 0u);
  }
  const text::Json games = broker::QueryTable("ExeGame");
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(text::JsonString(games[0], "name"), "自动安装");
  // No icon inside the program: the description's icon path stands.
  EXPECT_EQ(text::JsonString(games[0], "icon"), Games() + "Auto/bin/game.ico");
  EXPECT_TRUE(QDir(QString::fromStdString(Games() + "Auto")).exists());
}

TEST_F(Install, AFailedInstallationGivesTheButtonsBackAndSaysWhy) {
  struct Case {
    const char* file;
    std::string package;
    const char* reason;
  };
  const Case cases[] = {
      {"NoDescription.zip", test::ZipOf({{"readme.txt", "no description here"}}), "找不到游戏配置文件"},
      {"Broken.zip", "not an archive at all", "找不到游戏配置文件"},
      {"game.tar.gz", test::GamePackage(503, "x"), "不支持的安装包类型"},
  };
  int id = 510;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TDownloadedItem* row = AddFinished(++id, c.file, c.package);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->Part<QPushButton>("InstBtn"), Qt::LeftButton);
    ASSERT_TRUE(WaitInstalled(row));
    EXPECT_TRUE(row->Part<QPushButton>("InstBtn")->isEnabled());
    EXPECT_TRUE(row->Part<QPushButton>("DelBtn")->isEnabled());
    EXPECT_EQ(row->Part<QPushButton>("InstBtn")->text(), QStringLiteral("安装"));
    const QLabel* reason = row->Part<QLabel>("ErrorReason");
    EXPECT_TRUE(reason->isVisibleTo(row));
    EXPECT_EQ(reason->text().trimmed(), QString::fromUtf8(c.reason));
    EXPECT_TRUE(broker::QueryTable("ExeGame").empty());
    EXPECT_EQ(Part().DownloadedRows().back(), row);  // the row stays
  }
  ScreenshotFinishedList("install_failures_list");
  // A later installation that works clears the reason.
  TDownloadedItem* row = Part().DownloadedRows().front();
  test::WriteFile(row->FullFileName.toStdString(), test::GamePackage(511, "修好了"));
  row->Install();
  ASSERT_TRUE(WaitInstalled(row));
  EXPECT_FALSE(row->Part<QLabel>("ErrorReason")->isVisibleTo(row));
  EXPECT_EQ(broker::QueryTable("ExeGame").size(), 1u);
}

// A zip whose central directory announces more than the games folder's disk holds (the real free
// space of that folder; the archive itself is small) is refused before anything is unpacked, and
// the row says so in figures people read.
TEST_F(Install, APackageLargerThanTheFreeSpaceIsRefusedBeforeUnpacking) {
  constexpr uint64_t kPebibyte = uint64_t{1} << 50;  // more than any disk holds
  TDownloadedItem* row = AddFinished(540, "Huge.zip",
                                     test::MakeZip({test::StoredMember("RunGame.ini", "[setup]\r\nSoftId=540\r\n"),
                                                    test::StoredMember("data.bin", "12345", kPebibyte)}));
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row->Part<QPushButton>("InstBtn"), Qt::LeftButton);
  ASSERT_TRUE(WaitInstalled(row));
  EXPECT_TRUE(row->Part<QPushButton>("InstBtn")->isEnabled());
  EXPECT_TRUE(row->Part<QPushButton>("DelBtn")->isEnabled());
  const QLabel* reason = row->Part<QLabel>("ErrorReason");
  EXPECT_TRUE(reason->isVisibleTo(row));
  EXPECT_TRUE(reason->text().trimmed().startsWith(QStringLiteral("磁盘空间不足：安装需要 1.0 PB，游戏目录所在磁盘只剩 ")))
      << reason->text().toStdString();
  EXPECT_FALSE(QDir(QString::fromStdString(Games() + "Huge")).exists()) << "nothing unpacked";
  EXPECT_TRUE(broker::QueryTable("ExeGame").empty());
  ScreenshotFinishedList("install_no_space_list");
}

TEST_F(Install, AnInstallingRowIsNeitherDeletedNorDownloadedAgain) {
  test::TTestHttpServer server;
  server.Serve("/pkg/Busy.zip", {.Data = test::GamePackage(530, "忙"), .ETag = "\"b\""});
  TDownloadedItem* row = AddFinished(530, "Busy.zip", test::GamePackage(530, "忙"));
  row->Url = QString::fromStdString(server.Url("/pkg/Busy.zip"));
  row->Install();
  // The answer comes back only through the event loop: the row is installing until then.
  Form->DownloadFromUrl(test::BoxLink(530, "忙", server.Url("/pkg/Busy.zip")));
  Part().DeleteDownloaded(row);
  EXPECT_EQ(Part().DownloadedRows().size(), 1u);
  EXPECT_TRUE(Part().DownloadRows().empty());
  EXPECT_TRUE(QFile::exists(row->FullFileName));
  ASSERT_TRUE(WaitInstalled(row));
  EXPECT_EQ(broker::QueryTable("ExeGame").size(), 1u);
}

TEST_F(Install, DeletingAFinishedRowKeepsTheInstalledGame) {
  TDownloadedItem* row = AddFinished(520, "Keep.zip", test::GamePackage(520, "保留"));
  row->Install();
  ASSERT_TRUE(WaitInstalled(row));
  const QString package = row->FullFileName;
  ASSERT_TRUE(QFile::exists(package));
  QTest::mouseClick(row->Part<QPushButton>("DelBtn"), Qt::LeftButton);
  EXPECT_TRUE(Part().DownloadedRows().empty());
  EXPECT_TRUE(broker::QueryTable("Downloaded").empty());
  EXPECT_FALSE(QFile::exists(package));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(Games() + "Keep/bin/game.exe")));
  EXPECT_EQ(broker::QueryTable("ExeGame").size(), 1u);
}

}  // namespace
}  // namespace mvgb
