// The login window: what it sends as the password, the coupling of its check boxes, what it
// loads and saves of the remembered account (the digest only, in a private file), the messages of
// empty inputs and failed logins (only while it is visible) and the "注册账号" link.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "AccountsFixture.h"
#include "BoxTestSupport.h"
#include "OptionsTestSupport.h"
#include "TestSupport.h"
#include "account/Encoding.h"
#include "accounts/LoginForm.h"
#include "accounts/User.h"
#include "contracts/MvUserApi.h"
#include "platform/Ansi.h"
#include "shell/MessageBoxForm.h"
#include "shell/ProductFolders.h"

namespace mvgb::test {
namespace {

using box::GetUser;
using box::TLoginForm;
using box::TMessageBoxForm;

// Converts the text to the ANSI code page before hashing. For example, "密码123" gives a different
// digest than its UTF-8 bytes would, as the last check of the first test shows.
std::string Md5OfAnsi(const std::string& utf8) { return account::Md5Hex(os::Utf8ToAnsi(utf8)); }

/// What a message window said; its OK button is pressed.
struct TSaid {
  QString title;
  QString text;
  int count = 0;
};
void AnswerMessages(TSaid& said, const QString& screenshot = {}) {
  // The handler runs when a message window shows. It records the window, then clicks OK so the
  // modal window returns and the code that opened it can go on. `said` is captured by reference,
  // so it must outlive the window.
  WhenShown<TMessageBoxForm>([&said, screenshot](TMessageBoxForm* box) {
    said.title = box->TxtTitle->text();
    said.text = box->TxtContent->text();
    ++said.count;
    if (!screenshot.isEmpty()) SaveScreenshot(box, screenshot);
    box->BtnOK->click();
  });
}

class LoginFormTest : public AccountsTest {
 protected:
  /// Types into the window and presses 登录; waits until the login has ended.
  void SignInWith(TLoginForm& form, const QString& name, const QString& password) {
    form.TxtUserName->setText(name);
    form.TxtPassword->setText(password);
    // Takes the count before the click and waits for it to grow, so a failed login ends the wait
    // just as a successful one does.
    const int ended = LoginsEnded;
    form.BtnLogin->click();
    ASSERT_TRUE(WaitUntil([&] { return LoginsEnded > ended; }));
  }
  std::unique_ptr<TLoginForm> NewForm(std::function<void()> showRegisterForm = {}) {
    auto form = std::make_unique<TLoginForm>(nullptr, std::move(showRegisterForm));
    // Counts the ends of logins, after the window itself has handled them.
    QWidget* anchor = form.get();
    // The separate Counter widget is registered after the form is made. It counts each message
    // equal to 1027 that it receives.
    GetUser().AddWindow(anchor == nullptr ? nullptr : &Counter, [this](uint32_t m) { LoginsEnded += m == 1027; });
    return form;
  }
  // A member of the fixture, so it outlives every form the test makes.
  QWidget Counter;
  int LoginsEnded = 0;
};

TEST_F(LoginFormTest, PasswordIsSentAsItsDigestUnlessItIsOneAlready) {
  struct TCase {
    const char* typed;
    std::string sent;
  };
  const std::string digest = "0123456789ABCDEF0123456789ABCDEF";
  // Only a 32-character string of upper-case hex goes out unchanged. Length 31 or 33, lower case,
  // or a single non-hex letter all get hashed.
  const TCase cases[] = {
      {"abcdefghijabcdefghijabcdefghija", Md5OfAnsi("abcdefghijabcdefghijabcdefghija")},  // 31
      {"0123456789ABCDEF0123456789ABCDEF", digest},                                       // 32: a saved digest
      {"abcdefghijabcdefghijabcdefghijab", Md5OfAnsi("abcdefghijabcdefghijabcdefghijab")},  // 32, no digest
      {"0123456789abcdef0123456789abcdef", Md5OfAnsi("0123456789abcdef0123456789abcdef")},  // lower case
      {"0123456789ABCDEF0123456789ABCDEG", Md5OfAnsi("0123456789ABCDEF0123456789ABCDEG")},  // one non-hex
      {"abcdefghijabcdefghijabcdefghijabc", Md5OfAnsi("abcdefghijabcdefghijabcdefghijabc")},  // 33
      {"密码123", Md5OfAnsi("密码123")},  // digest of the GBK bytes
  };
  auto form = NewForm();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // The server accepts only the expected digest, so a login succeeds only if exactly these bytes
    // arrive.
    Server->PasswordDigest = c.sent;  // the server accepts exactly what should arrive
    ASSERT_NO_FATAL_FAILURE(SignInWith(*form, Name(), QString::fromUtf8(c.typed)));
    EXPECT_EQ(Server->Requests().back().Password, c.sent);
    EXPECT_EQ(GetUser().GetLoginState(), lsUser);
    EXPECT_EQ(GetUser().Password, QString::fromStdString(c.sent));
    // Logs out so that the next case starts from a signed-out state.
    ASSERT_TRUE(GetUser().Logout());
  }
  // The server lives for the whole process, so the default digest is restored for the tests that
  // follow.
  Server->PasswordDigest = digest;
  EXPECT_NE(Md5OfAnsi("密码123"), account::Md5Hex("密码123")) << "GBK and UTF-8 bytes differ";
}

TEST_F(LoginFormTest, CheckBoxesAreCoupled) {
  struct TCase {
    bool remember, autoLogin;
    QCheckBox* TLoginForm::*box;
    bool set;
    bool rememberAfter, autoAfter;
  };
  // The rules: unchecking remember also unchecks auto; checking auto also checks remember;
  // unchecking auto keeps remember; checking remember leaves auto off.
  const TCase cases[] = {
      {true, true, &TLoginForm::CbxRememberPass, false, false, false},   // no remembered password, no auto
      {true, true, &TLoginForm::CbxAutoLogin, false, true, false},       // remembering stays
      {false, false, &TLoginForm::CbxAutoLogin, true, true, true},       // auto needs the password
      {true, false, &TLoginForm::CbxAutoLogin, true, true, true},
      {false, false, &TLoginForm::CbxRememberPass, true, true, false},   // auto stays off
  };
  auto form = NewForm();
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.remember << c.autoLogin << (c.box == &TLoginForm::CbxAutoLogin) << c.set);
    // Starting point set in the order the rules allow.
    form->CbxRememberPass->setChecked(c.remember);
    form->CbxAutoLogin->setChecked(c.autoLogin);
    ASSERT_EQ(form->CbxRememberPass->isChecked(), c.remember);
    ((*form).*c.box)->setChecked(c.set);
    EXPECT_EQ(form->CbxRememberPass->isChecked(), c.rememberAfter);
    EXPECT_EQ(form->CbxAutoLogin->isChecked(), c.autoAfter);
  }
}

TEST_F(LoginFormTest, LoadsTheSavedAccount) {
  struct TCase {
    QString password;
    bool autoLogin;
    bool rememberShown, autoShown;
  };
  // With no saved password, remember shows unchecked. Auto shows checked only when it was saved
  // that way.
  const TCase cases[] = {
      {{}, false, false, false},
      {Digest(), false, true, false},
      {Digest(), true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.password.toStdString() << c.autoLogin);
    SaveAccount(Name(), c.password, c.autoLogin);
    auto form = NewForm();
    EXPECT_EQ(form->TxtUserName->text(), Name());
    EXPECT_EQ(form->TxtPassword->text(), c.password);
    EXPECT_EQ(form->TxtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->CbxRememberPass->isChecked(), c.rememberShown);
    EXPECT_EQ(form->CbxAutoLogin->isChecked(), c.autoShown);
  }
}

TEST_F(LoginFormTest, SuccessSavesTheAccountAsTheCheckBoxesStand) {
  struct TCase {
    bool remember, autoLogin;
    bool passwordSaved;
  };
  const TCase cases[] = {{false, false, false}, {true, false, true}, {true, true, true}};
  const QString typed = QStringLiteral("secret-pass");
  // The server expects the digest of the typed text, so success also proves the window hashed it.
  Server->PasswordDigest = Md5OfAnsi(typed.toStdString());
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.remember << c.autoLogin);
    // Saves a different name first, so the check on the saved name shows that the login wrote over
    // it.
    SaveAccount(QStringLiteral("someone else"), Digest(), false);
    auto form = NewForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->CbxRememberPass->setChecked(c.remember);
    form->CbxAutoLogin->setChecked(c.autoLogin);
    ASSERT_NO_FATAL_FAILURE(SignInWith(*form, Name(), typed));
    EXPECT_FALSE(form->isVisible()) << "closed on success";
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(SavedName(), Name());
    // Only the digest is ever stored, never what was typed.
    EXPECT_EQ(SavedPassword(), c.passwordSaved ? QString::fromStdString(Server->PasswordDigest) : QString());
    EXPECT_EQ(SavedAutoLogin(), c.autoLogin);
    ASSERT_TRUE(GetUser().Logout());
  }
  // Restores the default digest for the tests that follow.
  Server->PasswordDigest = Digest().toStdString();
  // The configuration file holds the digest: it stays private to the user.
  struct stat st {};
  ASSERT_EQ(stat((box::ProductDataDir() + "Config.txt").c_str(), &st), 0);
  // 0600 means only the owner can read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(box::ProductDataDir() + "Config.txt").find("secret-pass"), std::string::npos);
}

TEST_F(LoginFormTest, FailureIsReportedOnlyWhileVisible) {
  struct TCase {
    const char* reply;  // of the login request
    bool visible;
    const char* said;   // null: no message
  };
  // The escaped reason decodes to the Chinese text that the first case expects. A reply with no
  // reason gives the generic message. A hidden window shows nothing.
  const TCase cases[] = {
      {R"({"result":false,"reason":"\u5bc6\u7801\u9519\u8bef"})", true, "密码错误"},
      {R"({"result":false})", true, "未知异常"},
      {R"({"result":false,"reason":"\u5bc6\u7801\u9519\u8bef"})", false, nullptr},
  };
  SaveAccount(Name(), {}, false);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.reply);
    const std::string reply = c.reply;
    // The reply is copied into the handler, because the server keeps the handler after this
    // iteration ends.
    Server->SetHandler("1", [reply](const TReceivedRequest&, httplib::Response& res) {
      res.set_content(reply, "text/html");
    });
    auto form = NewForm();
    if (c.visible) {
      form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    TSaid said;
    if (c.visible) AnswerMessages(said, c.said == std::string("密码错误") ? "accounts_login_failed" : "");
    form->TxtPassword->setText(QStringLiteral("wrong"));
    if (c.visible) SaveScreenshot(form.get(), "accounts_login_filled");
    ASSERT_NO_FATAL_FAILURE(SignInWith(*form, Name(), QStringLiteral("wrong")));
    EXPECT_EQ(GetUser().GetLoginState(), lsNone);
    EXPECT_TRUE(form->BtnLogin->isEnabled());
    EXPECT_EQ(form->isVisible(), c.visible) << "a failure leaves the window as it was";
    if (c.said) {
      EXPECT_EQ(said.count, 1);
      EXPECT_EQ(said.title, QStringLiteral("登录失败"));
      EXPECT_EQ(said.text, QString::fromUtf8(c.said));
    } else {
      // Lets queued events run, so a message window shown late would still be counted.
      QTest::qWait(0);
      EXPECT_EQ(said.count, 0);
    }
    EXPECT_EQ(SavedPassword(), QString()) << "a failure saves nothing";
  }
}

TEST_F(LoginFormTest, UnsavedSettingsAreReportedAndRefusedLoginsGiveNoOldReason) {
  auto form = NewForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // A login the module refuses (no password) after one the server refused with a reason.
  Server->SetHandler("1", [](const TReceivedRequest&, httplib::Response& res) {
    res.set_content(R"({"result":false,"reason":"\u5bc6\u7801\u9519\u8bef"})", "text/html");
  });
  TSaid failed;
  AnswerMessages(failed);
  ASSERT_NO_FATAL_FAILURE(SignInWith(*form, Name(), QStringLiteral("wrong")));
  ASSERT_EQ(failed.text, QStringLiteral("密码错误"));
  TSaid refused;
  AnswerMessages(refused);
  // The module refuses a login without a password. The message must be the generic one, not the
  // server reason from the login before it.
  EXPECT_FALSE(GetUser().Login(Name(), QString()));
  EXPECT_EQ(refused.count, 1);
  EXPECT_EQ(refused.text, QStringLiteral("未知异常"));

  // The configuration cannot be written (a folder stands where the file goes): the sign-in holds,
  // and the user is told.
  Server->SetHandler("1", {});
  const std::string config = box::ProductDataDir() + "Config.txt";
  ASSERT_EQ(rename(config.c_str(), (config + ".kept").c_str()), 0);
  // A folder where Config.txt should be makes the settings write fail.
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  TSaid unsaved;
  AnswerMessages(unsaved);
  // Not wrapped in an assertion, so the folder and the file are put back even if the wait fails.
  SignInWith(*form, Name(), Digest());
  EXPECT_EQ(rmdir(config.c_str()), 0);
  EXPECT_EQ(rename((config + ".kept").c_str(), config.c_str()), 0);
  EXPECT_EQ(unsaved.count, 1);
  EXPECT_EQ(unsaved.text, QStringLiteral("保存设置失败"));
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(GetUser().GetLoginState(), lsUser);
}

TEST_F(LoginFormTest, EmptyInputsAreAskedForAndNothingIsSent) {
  struct TCase {
    const char* name;
    const char* password;
    const char* said;
  };
  const TCase cases[] = {{"", "x", "请输入您的账号"}, {"someone", "", "请输入您的密码"}};
  auto form = NewForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  SaveScreenshot(form.get(), "accounts_login_empty");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.said);
    const int logins = Server->Count("1");
    form->TxtUserName->setText(QString::fromUtf8(c.name));
    form->TxtPassword->setText(QString::fromUtf8(c.password));
    TSaid said;
    AnswerMessages(said);
    // The click only returns after the modal message window has been answered.
    form->BtnLogin->click();  // returns once the message window is answered
    EXPECT_EQ(said.count, 1);
    EXPECT_EQ(said.title, QStringLiteral("错误"));
    EXPECT_EQ(said.text, QString::fromUtf8(c.said));
    // The request count is unchanged, so nothing reached the server.
    EXPECT_EQ(Server->Count("1"), logins);
    EXPECT_EQ(GetUser().GetLoginState(), lsNone);
  }
}

TEST_F(LoginFormTest, RegisterLinkOpensTheRegistrationFlowAndKeepsTheWindow) {
  int asked = 0;
  auto form = NewForm([&] { ++asked; });
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // The window has a fixed size of 368 by 250.
  EXPECT_EQ(form->width(), 368);
  EXPECT_EQ(form->height(), 250);
  // Emits the link signal directly instead of clicking on the label.
  emit form->LabReg->linkActivated("#reg");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace mvgb::test
