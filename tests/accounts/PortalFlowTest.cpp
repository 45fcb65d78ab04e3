// The whole account flow of the box against the local portal (mvportal as a real process): sign
// up on its page in the registration window, get signed in with name, level and head picture,
// log out by the head, sign in through the login window with automatic login, and come back
// signed in at the next start without the login window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWebEngineView>
#include <QtTest>
#include <filesystem>

#include "BoxTestSupport.h"
#include "OptionsTestSupport.h"
#include "PortalProcess.h"
#include "TestMachineFacts.h"
#include "TestSupport.h"
#include "account/Encoding.h"
#include "accounts/AccountPart.h"
#include "accounts/LoginForm.h"
#include "accounts/MvUser.h"
#include "accounts/RegForm.h"
#include "accounts/User.h"
#include "contracts/MvUserApi.h"
#include "download/NxDownloader.h"
#include "options/ConfigClient.h"
#include "platform/Ansi.h"
#include "platform/Library.h"
#include "shell/MainForm.h"
#include "shell/ProductFolders.h"
#include "shell/Resource.h"

namespace mvgb::test {
namespace {

using box::GetUser;

QString RunInPage(QWebEngineView* view, const QString& script) {
  QString result = "<none>";
  bool done = false;
  view->page()->runJavaScript(script, [&](const QVariant& v) {
    result = v.toString();
    done = true;
  });
  WaitUntil([&] { return done; });
  return result;
}

QPixmap DefaultHead() {
  QPixmap bitmap = box::TResource::Loaded() ? QPixmap() : box::TResource::DesignPicture("DEFAULT_HEAD");
  box::TResource::LoadPicture(bitmap, "DEFAULT_HEAD");
  return bitmap;
}

bool MoreThanOneColour(const QImage& picture) {
  for (int y = 0; y < picture.height(); y += 2)
    for (int x = 0; x < picture.width(); x += 2)
      if (picture.pixel(x, y) != picture.pixel(0, 0)) return true;
  return false;
}

bool SameImage(const QPixmap& a, const QPixmap& b) {
  return a.toImage().convertToFormat(QImage::Format_ARGB32) == b.toImage().convertToFormat(QImage::Format_ARGB32);
}

std::unique_ptr<box::TMainForm> OpenMainWindow(box::TAccountPart*& part) {
  box::TMainFormParts parts;
  auto account = std::make_unique<box::TAccountPart>();
  part = account.get();
  parts.Account = std::move(account);
  auto form = std::make_unique<box::TMainForm>(std::move(parts), [] { return false; });
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
  return form;
}

TEST(PortalAccountFlowTest, RegisterSignInLogOutAndComeBackSignedIn) {
  BoxTestApp();
  const std::string dir = CopyProgramDir();
  std::filesystem::copy_file(MVGB_USER_TEST_BUILD, dir + "libMvUser.so",
                             std::filesystem::copy_options::overwrite_existing);
  PortalProcess portal(dir, dir + "portal");
  ASSERT_GT(portal.port, 0);
  WriteFile(dir + "Deploy.ini", "[Servers]\nAccount=" + portal.BaseUrl() + "\nContent=" + portal.BaseUrl() + "\n");
  box::SetProgramDirForTesting(dir);
  ASSERT_TRUE(box::TMvUser::Bind(dir));
  ASSERT_TRUE(download::TNxDownloader::Bind(dir));
  ASSERT_TRUE(box::ConfigModuleBound());
  os::Library module(dir + "libMvUser.so");
  const auto setMachine = module.Function<MvUserTestSetMachineFn>("MvUserTestSetMachine");
  ASSERT_NE(setMachine, nullptr);
  setMachine("PORTAL-FLOW-DISK    ", 0);

  const QString name = QStringLiteral("盒子用户7");
  const QString password = QStringLiteral("secret-77");
  box::TAccountPart* part = nullptr;
  auto form = OpenMainWindow(part);
  ASSERT_TRUE(form);
  ASSERT_TRUE(WaitUntil([] { return GetUser().GetLoginState() == lsGuest; })) << "the start's guest login";
  EXPECT_TRUE(form->NotLoginLyt->isVisible());

  // Sign up on the portal's own page.
  bool submitted = false;
  WhenShown<box::TRegForm>([&](box::TRegForm* reg) {
    ASSERT_TRUE(WaitUntil([&] { return RunInPage(reg->EWB, "typeof window.external.DoRegSuccess") == "function"; }));
    ASSERT_TRUE(WaitUntil([&] { return RunInPage(reg->EWB, "String(!!document.getElementById('regForm'))") == "true"; }));
    RunInPage(reg->EWB, QStringLiteral("document.getElementById('UserName').value = '%1';"
                                       "document.getElementById('Password').value = '%2';"
                                       "document.getElementById('Password2').value = '%2'; 'ok'")
                            .arg(name, password));
    SaveScreenshot(reg, "accounts_registration_portal");
    // On the screen too: the window as the X server has it shows the page, not a blank body.
    if (QGuiApplication::platformName() == "xcb") {
      const QRect body(reg->EWB->mapTo(reg, QPoint(0, 0)), reg->EWB->size());
      EXPECT_TRUE(WaitUntil([&] { return MoreThanOneColour(reg->screen()->grabWindow(reg->winId()).toImage().copy(body)); }))
          << "the sign-up page is not on the screen";
    }
    RunInPage(reg->EWB, "document.getElementById('regForm').requestSubmit(); 'sent'");
    submitted = true;
  });
  form->BitmapStateButton2->click();
  ASSERT_TRUE(submitted);
  ASSERT_TRUE(WaitUntil([&] { return form->LoginedLyt->isVisible(); }));
  EXPECT_EQ(form->TxtUserName->text(), name);
  EXPECT_EQ(GetUser().Password, QString::fromStdString(account::Md5Hex(os::Utf8ToAnsi(password.toStdString()))));
  EXPECT_FALSE(form->TxtLevel->text().isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return !SameImage(form->ImgUserHead->pixmap(), DefaultHead()); }))
      << "the portal's head picture";
  SaveScreenshot(form.get(), "accounts_area_portal_signed_in");

  // Log out by the head: the portal confirms.
  QTest::mouseClick(form->ImgUserHead, Qt::LeftButton);
  EXPECT_EQ(GetUser().GetLoginState(), lsNone);
  EXPECT_TRUE(form->NotLoginLyt->isVisible());

  // Sign in through the login window, with automatic login.
  bool typed = false;
  WhenShown<box::TLoginForm>([&](box::TLoginForm* login) {
    login->TxtUserName->setText(name);
    login->TxtPassword->setText(password);
    login->CbxAutoLogin->setChecked(true);
    typed = true;
    login->BtnLogin->click();
  });
  form->BitmapStateButton1->click();  // returns when the window closed with the login's success
  ASSERT_TRUE(typed);
  EXPECT_EQ(GetUser().GetLoginState(), lsUser);
  EXPECT_TRUE(form->LoginedLyt->isVisible());
  EXPECT_EQ(box::ReadConfigText(&IMvConfig::GetPassword), GetUser().Password) << "the digest, never the password";
  EXPECT_TRUE(box::ReadConfigBool(&IMvConfig::GetAutoLogin));

  // The next start: the module starts signed out; the box signs in by itself.
  form.reset();
  ASSERT_TRUE(GetUser().Logout());
  form = OpenMainWindow(part);
  ASSERT_TRUE(form);
  ASSERT_TRUE(WaitUntil([&] { return form->LoginedLyt->isVisible(); }));
  EXPECT_EQ(form->TxtUserName->text(), name);
  EXPECT_FALSE(part->LoginForm()->isVisible());
}

}  // namespace
}  // namespace mvgb::test
