// The main window's account area against the fake account server: the automatic login at start
// signs in without the login window, a guest login keeps the buttons, the level badge follows the
// level table, the head picture arrives through the download library, the head click logs out
// only when the server confirms, and the five-minute refresh redraws the area.
#include <QBuffer>
#include <QFileInfo>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "AccountsFixture.h"
#include "BoxTestSupport.h"
#include "LocalHttpServer.h"
#include "accounts/AccountPart.h"
#include "accounts/LoginForm.h"
#include "accounts/User.h"
#include "contracts/MvUserApi.h"
#include "text/Json.h"

namespace mvgb::test {
namespace {

using box::GetUser;

bool ShowsSignedIn(const box::TMainForm& form) { return form.LoginedLyt->isVisible() && !form.NotLoginLyt->isVisible(); }
bool ShowsSignedOut(const box::TMainForm& form) { return !form.LoginedLyt->isVisible() && form.NotLoginLyt->isVisible(); }

/// Counts how often a window was shown.
class ShowCounter : public QObject {
 public:
  explicit ShowCounter(QWidget* watched) { watched->installEventFilter(this); }
  int Shown = 0;
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    Shown += event->type() == QEvent::Show;
    return false;
  }
};

TEST_F(AccountsTest, AutoLoginAtStartSignsInWithoutTheLoginWindow) {
  SaveAccount(Name(), Digest(), true);
  const int logins = Server->Count("1");
  const int guests = Server->Count("5");
  auto form = OpenMainWindow();
  ASSERT_TRUE(form);
  ShowCounter loginWindow(Part->LoginForm());
  ASSERT_TRUE(WaitUntil([&] { return ShowsSignedIn(*form); }));
  EXPECT_EQ(GetUser().GetLoginState(), lsUser);
  EXPECT_EQ(form->TxtUserName->text(), Name());
  EXPECT_EQ(form->TxtLevel->text(), "03");  // the server's UserClass
  EXPECT_EQ(Server->Count("1"), logins + 1);
  EXPECT_EQ(Server->Count("5"), guests) << "no guest login beside the automatic one";
  EXPECT_EQ(Server->Requests().back().Password, Server->PasswordDigest) << "the saved digest, unchanged";
  EXPECT_EQ(loginWindow.Shown, 0);
  EXPECT_FALSE(Part->LoginForm()->isVisible());
  // The hidden login window re-enabled its inputs and kept the account as it was saved.
  EXPECT_TRUE(Part->LoginForm()->BtnLogin->isEnabled());
  EXPECT_EQ(SavedName(), Name());
  EXPECT_EQ(SavedPassword(), Digest());
  EXPECT_TRUE(SavedAutoLogin());
  SaveScreenshot(form.get(), "accounts_area_signed_in");
}

TEST_F(AccountsTest, AutoLoginRefusedByTheModuleEndsTheLoginToo) {
  // An empty saved name: the module starts nothing, yet every window hears the login end.
  SaveAccount({}, Digest(), true);
  auto form = OpenMainWindow();
  ASSERT_TRUE(form);
  EXPECT_EQ(GetUser().GetLoginState(), lsNone);
  EXPECT_TRUE(Part->LoginForm()->TxtUserName->isEnabled());
  EXPECT_TRUE(Part->LoginForm()->BtnLogin->isEnabled());
  EXPECT_TRUE(ShowsSignedOut(*form));
}

TEST_F(AccountsTest, LoginWindowIsMadeAtItsFirstUseAndStoresTheFirstLoginItHears) {
  // A remembered password without automatic login: the start signs in as the guest, and no
  // login window is made for it.
  SaveAccount(QStringLiteral("旧账号"), QString(32, QChar('0')), false);
  auto form = OpenMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(WaitForLoginState(lsGuest));
  EXPECT_TRUE(form->findChildren<box::TLoginForm*>().isEmpty());
  // A login started elsewhere (as a registration's): the window made at its first notice stores
  // the account as its check boxes stand — the password remembered, no automatic login.
  ASSERT_TRUE(GetUser().Login(Name(), Digest()));
  ASSERT_TRUE(WaitUntil([&] { return ShowsSignedIn(*form); }));
  EXPECT_EQ(form->findChildren<box::TLoginForm*>().size(), 1);
  EXPECT_EQ(SavedName(), Name());
  EXPECT_EQ(SavedPassword(), Digest());
  EXPECT_FALSE(SavedAutoLogin());
  EXPECT_TRUE(Part->LoginForm()->BtnLogin->isEnabled());
  EXPECT_EQ(form->findChildren<box::TLoginForm*>().size(), 1) << "kept, not made again";
}

TEST_F(AccountsTest, GuestLoginKeepsTheButtons) {
  const int guests = Server->Count("5");
  const int logins = Server->Count("1");
  auto form = OpenMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(WaitForLoginState(lsGuest));
  EXPECT_EQ(Server->Count("5"), guests + 1);
  EXPECT_EQ(Server->Count("1"), logins) << "no account login";
  QTest::qWait(0);
  EXPECT_TRUE(ShowsSignedOut(*form));
  EXPECT_TRUE(form->BitmapStateButton1->isVisible());
  EXPECT_TRUE(form->BitmapStateButton2->isVisible());
  // The refresh asks the server for the guest's figures and keeps the signed-out panel.
  const int refreshes = Server->Count("8");
  ASSERT_TRUE(QMetaObject::invokeMethod(form->TimerGetUserData, "timeout"));
  EXPECT_EQ(Server->Count("8"), refreshes + 1);
  EXPECT_TRUE(ShowsSignedOut(*form));
  EXPECT_TRUE(SamePicture(form->ImgUserHead->pixmap(), Skin("DEFAULT_HEAD")));
  SaveScreenshot(form.get(), "accounts_area_signed_out");
}

TEST_F(AccountsTest, LevelBadgeFollowsTheLevelTable) {
  struct TCase {
    int level;
    const char* picture;
    const char* text;
    bool number;
  };
  const TCase cases[] = {
      {0, "Level_1", "00", true},    {5, "Level_1", "05", true},     {7, "Level_1", "07", true},
      {9, "Level_1", "09", true},    {10, "Level_10", "10", true},   {19, "Level_10", "19", true},
      {20, "Level_20", "20", true},  {55, "Level_50", "55", true},   {90, "Level_90", "90", true},
      {99, "Level_90", "99", true},  {100, "Level_100", "100", false}, {101, "Level_1", "101", true},
      {255, "Level_1", "255", true},
  };
  auto form = OpenMainWindow();
  ASSERT_TRUE(form);
  form->LoginedLyt->show();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.level);
    GetUser().UserClass = static_cast<uint8_t>(c.level);
    Part->ShowUserInfo();
    EXPECT_EQ(form->TxtLevel->text(), c.text);
    EXPECT_EQ(form->TxtLevel->isVisible(), c.number);
    EXPECT_TRUE(SamePicture(form->ImgLevel->pixmap(), Skin(c.picture)));
  }
  // Neighbouring tiers have pictures of their own (the comparison above can tell them apart).
  EXPECT_FALSE(SamePicture(Skin("Level_1"), Skin("Level_10")));
  EXPECT_FALSE(SamePicture(Skin("Level_90"), Skin("Level_100")));
}

TEST_F(AccountsTest, HeadPictureArrivesAndHeadClickLogsOutOnlyWhenConfirmed) {
  // The head picture is served apart from the account server, as a portal's would be.
  LocalHttpServer heads;
  QImage picture(40, 40, QImage::Format_ARGB32);
  picture.fill(QColor("#FF3366CC"));
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
  }
  const std::string body = png.toStdString();
  heads.Server.Get("/head/me.png", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "image/png");
  });
  const std::string headUrl = heads.Start() + "/head/me.png";
  ASSERT_NE(headUrl, "/head/me.png");
  Server->SetHandler("1", [&](const TReceivedRequest& r, httplib::Response& res) {
    text::Json reply = text::ParseJson(Server->DefaultReply(r)).value();
    reply["UserSetting"] = headUrl;
    res.set_content(reply.dump(), "text/html");
  });
  SaveAccount(Name(), Digest(), true);
  auto form = OpenMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(WaitUntil([&] { return ShowsSignedIn(*form); }));
  EXPECT_EQ(GetUser().UserSetting, QString::fromStdString(headUrl));
  ASSERT_TRUE(WaitUntil([&] { return SamePicture(form->ImgUserHead->pixmap(), QPixmap::fromImage(picture)); }));
  EXPECT_TRUE(QFileInfo(GetUser().GetHeadFileName()).isFile());
  EXPECT_TRUE(GetUser().GetHeadFileName().contains(QStringLiteral("/Users/%1/").arg(Server->Uid)));
  EXPECT_EQ(GetUser().HeadTaskId, 0);
  EXPECT_FALSE(GetUser().HeadTimer->isActive());

  // The server refuses the logout: nothing changes.
  Server->SetHandler("2", [](const TReceivedRequest&, httplib::Response& res) {
    res.set_content(R"({"result":false})", "text/html");
  });
  const int logouts = Server->Count("2");
  QTest::mouseClick(form->ImgUserHead, Qt::LeftButton);
  EXPECT_EQ(Server->Count("2"), logouts + 1);
  EXPECT_EQ(GetUser().GetLoginState(), lsUser);
  EXPECT_TRUE(ShowsSignedIn(*form));
  EXPECT_TRUE(SamePicture(form->ImgUserHead->pixmap(), QPixmap::fromImage(picture)));

  // Confirmed: signed out, with the default head.
  Server->SetHandler("2", {});
  QTest::mouseClick(form->ImgUserHead, Qt::LeftButton);
  EXPECT_EQ(Server->Count("2"), logouts + 2);
  EXPECT_EQ(GetUser().GetLoginState(), lsNone);
  EXPECT_TRUE(ShowsSignedOut(*form));
  EXPECT_TRUE(SamePicture(form->ImgUserHead->pixmap(), Skin("DEFAULT_HEAD")));
}

TEST_F(AccountsTest, RefreshRedrawsTheFiguresOfTheSignedInAccount) {
  SaveAccount(Name(), Digest(), true);
  auto form = OpenMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(WaitUntil([&] { return ShowsSignedIn(*form); }));
  EXPECT_EQ(form->TimerGetUserData->interval(), 300000);
  EXPECT_TRUE(form->TimerGetUserData->isActive());
  Server->SetHandler("8", [](const TReceivedRequest&, httplib::Response& res) {
    res.set_content(R"({"result":true,"UserClass":42,"Points":260})", "text/html");
  });
  ASSERT_TRUE(QMetaObject::invokeMethod(form->TimerGetUserData, "timeout"));
  EXPECT_EQ(GetUser().Points, 260);
  EXPECT_EQ(form->TxtLevel->text(), "42");
  EXPECT_TRUE(SamePicture(form->ImgLevel->pixmap(), Skin("Level_40")));
  EXPECT_TRUE(ShowsSignedIn(*form));
}

}  // namespace
}  // namespace mvgb::test
