// The install hand-off when the program folder holds no installer module: a failed installation
// like any other, with its buttons back and the reason in the row.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "InstallTestSupport.h"
#include "broker/BrokerClient.h"
#include "downloads/DownloadedItem.h"

namespace mvgb {
namespace {

class InstallWithoutModule : public test::InstallFixture {
 protected:
  static void SetUpTestSuite() {
    PrepareInstallWorld([](const std::string& copy) { std::filesystem::remove(copy + "libMvGame.so"); });
  }
};

TEST_F(InstallWithoutModule, TheInstallationFailsAndSaysWhy) {
  box::TDownloadedItem* row = AddFinished(601, "Lost.zip", test::GamePackage(601, "无模块"));
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row->Part<QPushButton>("InstBtn"), Qt::LeftButton);
  ASSERT_TRUE(WaitInstalled(row));
  EXPECT_TRUE(row->Part<QPushButton>("InstBtn")->isEnabled());
  EXPECT_TRUE(row->Part<QPushButton>("DelBtn")->isEnabled());
  EXPECT_EQ(row->Part<QLabel>("ErrorReason")->text().trimmed(), QStringLiteral("找不到安装模块"));
  EXPECT_TRUE(broker::QueryTable("ExeGame").empty());
}

}  // namespace
}  // namespace mvgb
