// The skin file: named pictures, the missing-picture and missing-file behaviour, the pages.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "TestSupport.h"
#include "shell/MainForm.h"
#include "shell/MessageBoxForm.h"
#include "shell/PictureButton.h"
#include "shell/ProductFolders.h"
#include "shell/Resource.h"
#include "shell/TipForm.h"

using namespace mvgb;
using namespace mvgb::box;

namespace {

// The picture is converted to ARGB32 so alpha can be read whatever its source format; a null
// pixmap gives an empty image and counts as fully transparent.
bool FullyTransparent(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::BoxTestApp(); }
};

TEST_F(ResourceTest, EveryNamedPictureIsInTheSkin) {
  ASSERT_TRUE(TResource::Loaded());
  QStringList names = {"MAXIMUM", "MAXIMUM_HOVER", "MAXIMUM_PRESSED", "RESTORE", "RESTORE_HOVER",
                       "RESTORE_PRESSED", "LOGO", "DEFAULT_HEAD", "DOWNLOAD_NAV_NORMAL", "DOWNLOAD_NAV_DOWN",
                       "DOWNLOADED_NAV_NORMAL", "DOWNLOADED_NAV_DOWN", "SPEED_MODE_0", "SPEED_MODE_1",
                       "SPEED_MODE_3", "SPEED_MODE_100", "BG_LOGINFORM"};
  // Adds the normal, hover and pressed picture of each of the seven navigation buttons, for
  // example MAIN_NAVIGATION_3_HOVER, which is 21 names.
  for (int i = 1; i <= 7; ++i)
    for (const char* state : {"", "_HOVER", "_PRESSED"}) names << QStringLiteral("MAIN_NAVIGATION_%1%2").arg(i).arg(state);
  for (int level : {1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}) names << QStringLiteral("Level_%1").arg(level);
  for (const QString& name : names) {
    QPixmap picture;
    TResource::LoadPicture(picture, name);
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    EXPECT_FALSE(FullyTransparent(picture)) << name.toStdString();
  }
  QPixmap badge;
  TResource::LoadPicture(badge, "Level_100");
  // The largest level badge matches the 130 by 19 design size of ImgLevel.
  EXPECT_EQ(badge.size(), QSize(130, 19));
}

// With the skin loaded, an unknown name does not leave the old picture in place: the bitmap
// becomes fully transparent.
TEST_F(ResourceTest, MissingPictureLeavesTheBitmapTransparent) {
  QPixmap bitmap = TResource::DesignPicture("LOGO");
  ASSERT_FALSE(bitmap.isNull());
  TResource::LoadPicture(bitmap, "NO_SUCH_PICTURE");
  EXPECT_TRUE(FullyTransparent(bitmap));
}

TEST_F(ResourceTest, PagesAreAddressedThroughTheSkinFile) {
  EXPECT_EQ(TResource::PageAddress("lostconnect.html"),
            "res://" + QString::fromStdString(test::ProgramDir()) + "Resource.rcc/lostconnect.html");
  EXPECT_TRUE(QString::fromUtf8(TResource::ReadPage("lostconnect.html")).contains(QStringLiteral("网络连接失败")));
  EXPECT_TRUE(TResource::ReadPage("../png/LOGO.png").isEmpty());
  EXPECT_TRUE(TResource::ReadPage("missing.html").isEmpty());
}

TEST_F(ResourceTest, WithoutTheSkinFileEveryWindowKeepsItsBuiltInPictures) {
  // A program folder without Resource.rcc.
  SetProgramDirForTesting(test::NewTempDir("noskin"));
  TResource::UnloadForTesting();
  // Without the skin, LoadPicture leaves the picture exactly as it was, whereas an unknown name
  // with the skin loaded makes it transparent.
  EXPECT_FALSE(TResource::Load());
  QPixmap kept = TResource::DesignPicture("LOGO");
  const QImage before = kept.toImage();
  TResource::LoadPicture(kept, "LOGO");  // nothing happens
  EXPECT_EQ(kept.toImage(), before);
  EXPECT_TRUE(TResource::ReadPage("lostconnect.html").isEmpty());

  {
    TMainForm form(TMainFormParts{}, [] { return false; });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (TPictureButton* nav : form.Nav) EXPECT_FALSE(FullyTransparent(nav->Picture(TPictureButton::State::Normal)));
    EXPECT_FALSE(FullyTransparent(form.BtnMax->Picture(TPictureButton::State::Normal)));
    EXPECT_FALSE(form.ImgLogo->pixmap().isNull());
    EXPECT_FALSE(form.ImgUserHead->pixmap().isNull());
    test::SaveScreenshot(&form, "main-form-without-skin");
    form.Nav[6]->click();
    EXPECT_FALSE(FullyTransparent(form.NavDownload->Picture(TPictureButton::State::Pressed)));

    QPointer<TTipForm> tip = new TTipForm();
    tip->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(tip.data()));
    tip->close();
    // ShowMessageBox blocks in its own loop, so a timer armed beforehand clicks OK on the modal
    // box, and the call then returns 1.
    QTimer::singleShot(200, [] {
      if (auto* box = qobject_cast<TMessageBoxForm*>(QApplication::activeModalWidget())) box->BtnOK->click();
    });
    EXPECT_EQ(ShowMessageBox(&form, "标题", "内容", 4), 1);
  }
  // The real program folder and skin are restored, so later tests find the skin loaded again.
  SetProgramDirForTesting(test::ProgramDir());
  TResource::UnloadForTesting();
  EXPECT_TRUE(TResource::Load());
}

}  // namespace
