// The registration window: the sign-up page of the content server gets window.external with
// DoRegSuccess, whose call closes the window and signs the new account in with the password's
// digest; the page cannot be reloaded; a page of another origin gets no external object; each
// registration loads the page in a fresh window.
#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QtTest>

#include "AccountsFixture.h"
#include "BoxTestSupport.h"
#include "OptionsTestSupport.h"
#include "account/Encoding.h"
#include "accounts/AccountPart.h"
#include "accounts/RegForm.h"
#include "accounts/RegisterPage.h"
#include "accounts/User.h"
#include "contracts/MvUserApi.h"
#include "platform/Ansi.h"
#include "shell/PictureButton.h"

namespace mvgb::test {
namespace {

using box::GetUser;
using box::TRegForm;

/// Runs `script` in the page's own world and answers its result as text ("<none>" on time-out).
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

bool HasExternal(QWebEngineView* view) {
  return WaitUntil([&] { return RunInPage(view, "typeof window.external.DoRegSuccess") == "function"; });
}

TEST_F(AccountsTest, RegistrationClosesTheWindowAndSignsTheNewUserIn) {
  const std::string oldName = Server->UserName, oldDigest = Server->PasswordDigest;
  Server->UserName = "新用户";
  Server->PasswordDigest = account::Md5Hex(os::Utf8ToAnsi("pass1234"));
  auto form = OpenMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(WaitForLoginState(lsGuest));  // the start's guest login has ended
  const int logins = Server->Count("1");
  QString address;
  bool external = false;
  WhenShown<TRegForm>([&](TRegForm* reg) {
    external = HasExternal(reg->EWB);
    address = reg->EWB->url().toString();
    SaveScreenshot(reg, "accounts_registration");
    RunInPage(reg->EWB, "window.external.DoRegSuccess('新用户', 'pass1234'); 'sent'");
  });
  form->BitmapStateButton2->click();  // returns when the window has closed
  EXPECT_TRUE(external);
  EXPECT_EQ(address, QString::fromStdString(Pages->BaseUrl() + "/my/?a=reg&guid=" + Server->MachineGuid));
  EXPECT_EQ(Part->RegForm(), nullptr) << "freed after the registration";
  ASSERT_TRUE(WaitUntil([&] { return form->LoginedLyt->isVisible(); }));
  EXPECT_EQ(form->TxtUserName->text(), QStringLiteral("新用户"));
  EXPECT_EQ(Server->Count("1"), logins + 1);
  EXPECT_EQ(Server->Requests().back().Password, Server->PasswordDigest) << "the digest, never the password";
  EXPECT_EQ(GetUser().Password, QString::fromStdString(Server->PasswordDigest));
  Server->UserName = oldName;
  Server->PasswordDigest = oldDigest;
}

TEST_F(AccountsTest, RegistrationPageCannotReloadAndOtherOriginsGetNoExternal) {
  auto form = OpenMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(WaitForLoginState(lsGuest));
  const int logins = Server->Count("1");
  const int loadsBefore = SignUpLoads.load();
  bool checked = false;
  WhenShown<TRegForm>([&](TRegForm* reg) {
    ASSERT_TRUE(HasExternal(reg->EWB));
    EXPECT_EQ(reg->EWB->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(RunInPage(reg->EWB, "getComputedStyle(document.body).userSelect"), "none");
    RunInPage(reg->EWB, "window.marker = 42; 'set'");
    const int loads = SignUpLoads.load();
    // F5 and the engine's reload action: the second is seen and refused, and the page stays.
    QSignalSpy refused(reg->Page(), &box::TRegisterPage::ReloadRefused);
    reg->EWB->setFocus();
    QTest::keyClick(reg->EWB->focusProxy() ? reg->EWB->focusProxy() : reg->EWB, Qt::Key_F5);
    reg->Page()->triggerAction(QWebEnginePage::Reload);
    EXPECT_TRUE(WaitUntil([&] { return refused.count() >= 1; }));
    EXPECT_EQ(RunInPage(reg->EWB, "String(window.marker)"), "42");
    EXPECT_EQ(SignUpLoads.load(), loads);
    // The same server under another name is another origin: its page gets nothing.
    QSignalSpy asked(reg->Page()->Gate(), &box::TRegisterGate::Asked);
    QSignalSpy loaded(reg->EWB, &QWebEngineView::loadFinished);
    const QString other = QString::fromStdString(Pages->BaseUrl()).replace("127.0.0.1", "localhost") + "/other.html";
    reg->EWB->load(QUrl(other));
    ASSERT_TRUE(WaitUntil([&] {
      for (const QList<QVariant>& call : asked)
        if (call[0].toUrl().host() == "localhost") return true;
      return false;
    }));
    EXPECT_FALSE(asked.last()[1].toBool());
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() >= 1; }));
    EXPECT_EQ(RunInPage(reg->EWB, "typeof window.external.DoRegSuccess"), "undefined");
    // Should that page reach the channel anyway, its call is dropped.
    QSignalSpy registered(reg->Page()->External(), &box::TUserRegister::RegSuccess);
    reg->Page()->External()->DoRegSuccess(QStringLiteral("intruder"), QStringLiteral("pass1234"));
    EXPECT_EQ(registered.count(), 0);
    EXPECT_TRUE(reg->isVisible());
    checked = true;
    reg->CloseBtn->click();
  });
  Part->ShowRegisterForm();
  EXPECT_TRUE(checked);
  EXPECT_EQ(Part->RegForm(), nullptr);
  EXPECT_EQ(Server->Count("1"), logins) << "closed without a registration: no login";
  EXPECT_EQ(SignUpLoads.load(), loadsBefore + 1);

  // The next registration loads the page afresh in a new window.
  bool fresh = false;
  WhenShown<TRegForm>([&](TRegForm* reg) {
    fresh = HasExternal(reg->EWB) && RunInPage(reg->EWB, "String(window.marker)") == "undefined";
    reg->CloseBtn->click();
  });
  Part->ShowRegisterForm();
  EXPECT_TRUE(fresh);
  EXPECT_EQ(SignUpLoads.load(), loadsBefore + 2);
}

}  // namespace
}  // namespace mvgb::test
