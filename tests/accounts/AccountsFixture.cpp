/*
 * Sets up the shared test world once per process. It starts the fake account server and a content
 * server with a sign-up page and one other page. It then fills a copied program folder with the
 * user-service test build and a Deploy.ini that points at both servers, binds the modules, and
 * fixes the machine serial so the server knows which GUID to expect. Before each test the default
 * replies come back, any login is logged out and the saved account is cleared. After each test the
 * fixture waits for a login still running to end. Helpers open a main window with only the account
 * part and compare pictures by their pixels.
 */
#include "AccountsFixture.h"

#include <QApplication>
#include <QtTest>
#include <filesystem>

#include "BoxTestSupport.h"
#include "TestMachineFacts.h"
#include "TestSupport.h"
#include "account/Encoding.h"
#include "accounts/AccountPart.h"
#include "accounts/MvUser.h"
#include "accounts/User.h"
#include "download/NxDownloader.h"
#include "options/ConfigClient.h"
#include "platform/Library.h"
#include "shell/ProductFolders.h"
#include "shell/Resource.h"
#include "text/Utf.h"

namespace mvgb::test {

FakeAccountServer* AccountsTest::Server = nullptr;
LocalHttpServer* AccountsTest::Pages = nullptr;
std::atomic<int> AccountsTest::SignUpLoads{0};

void AccountsTest::SetUpTestSuite() {
  // Once per process: the module and TUser outlive every suite.
  if (Server) return;
  BoxTestApp();
  Server = new FakeAccountServer("qwertyui");
  // Start returns the base address; an empty string means the server could not listen.
  ASSERT_FALSE(Server->Start().empty());
  Pages = new LocalHttpServer;
  Pages->Server.Get("/my/", [](const httplib::Request&, httplib::Response& res) {
    // This is an atomic count because the tests read it while the server is answering requests.
    ++SignUpLoads;
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>注册</title></head>"
                    "<body><p>注册米沃账号</p><input id=\"UserName\"></body></html>",
                    "text/html; charset=utf-8");
  });
  Pages->Server.Get("/other.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><html><body><p>other</p></body></html>", "text/html");
  });
  ASSERT_FALSE(Pages->Start().empty());
  const std::string dir = CopyProgramDir();
  std::error_code ec;
  // Overwrites any module already in the copied folder. The error goes into ec instead of being
  // thrown, so the assertion below can report it.
  std::filesystem::copy_file(MVGB_USER_TEST_BUILD, dir + "libMvUser.so",
                             std::filesystem::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  // The key suffix must match the one the FakeAccountServer was built with, or the server could
  // not decrypt passwords and report data.
  WriteFile(dir + "Deploy.ini", "[Servers]\nAccount=" + Server->BaseUrl() + "\nContent=" + Pages->BaseUrl() +
                                    "\n[Keys]\nAccountKeySuffix=qwertyui\n");
  box::SetProgramDirForTesting(dir);
  ASSERT_TRUE(box::TMvUser::Bind(dir));
  ASSERT_TRUE(download::TNxDownloader::Bind(dir));
  ASSERT_TRUE(box::ConfigModuleBound());
  // The same file as the bound module: the loader hands back that library.
  static os::Library module(dir + "libMvUser.so");
  const auto setMachine = module.Function<MvUserTestSetMachineFn>("MvUserTestSetMachine");
  ASSERT_NE(setMachine, nullptr);
  std::string serial = "ACCOUNTS-DISK-01";
  // The serial is padded with spaces to 20 characters. The expected GUID below is the MD5 hex of
  // this padded string, so both must use the same padding.
  serial.resize(20, ' ');
  setMachine(serial.c_str(), 0);
  Server->MachineGuid = account::Md5Hex(serial);
}

void AccountsTest::SetUp() {
  // An empty handler puts back the default reply for that request kind.
  for (const char* a : {"1", "2", "5", "8"}) Server->SetHandler(a, {});
  if (box::GetUser().GetLoginState() != lsNone) {
    ASSERT_TRUE(box::GetUser().Logout());
  }
  // Runs after the logout, so no test starts with a remembered name, password or automatic login.
  SaveAccount({}, {}, false);
}

void AccountsTest::TearDown() {
  // A login still on its way would change the state under the next test: an account login has
  // ended once its completion has run on the main thread.
  ASSERT_TRUE(WaitUntil([] {
    return box::GetUser().GetLoginState() != lsLoggingIn && !box::GetUser().LoggingIn();
  }));
}

std::unique_ptr<box::TMainForm> AccountsTest::OpenMainWindow() {
  box::TMainFormParts parts;
  auto part = std::make_unique<box::TAccountPart>();
  // The form takes ownership of the part, so Part is only valid while the returned form lives.
  Part = part.get();
  parts.Account = std::move(part);
  auto form = std::make_unique<box::TMainForm>(std::move(parts), [] { return false; });
  form->show();
  // Returns null when the window never shows, and callers assert on that.
  if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
  return form;
}

void AccountsTest::SaveAccount(const QString& name, const QString& password, bool autoLogin) {
  ASSERT_TRUE(box::WriteConfigText(&IMvConfig::SetUserName, name));
  ASSERT_TRUE(box::WriteConfigText(&IMvConfig::SetPassword, password));
  ASSERT_TRUE(box::WriteConfigBool(&IMvConfig::SetAutoLogin, autoLogin));
}

QString AccountsTest::SavedName() { return box::ReadConfigText(&IMvConfig::GetUserName); }
QString AccountsTest::SavedPassword() { return box::ReadConfigText(&IMvConfig::GetPassword); }
bool AccountsTest::SavedAutoLogin() { return box::ReadConfigBool(&IMvConfig::GetAutoLogin); }

bool AccountsTest::WaitForLoginState(int state) {
  return WaitUntil([state] { return box::GetUser().GetLoginState() == state; });
}

QString AccountsTest::Name() { return QString::fromStdString(Server->UserName); }
QString AccountsTest::Digest() { return QString::fromStdString(Server->PasswordDigest); }

bool SamePicture(const QPixmap& a, const QPixmap& b) {
  // A null first picture never counts as the same. Both pictures are converted to ARGB32, so
  // pictures in different formats with equal pixels compare equal.
  return !a.isNull() && a.toImage().convertToFormat(QImage::Format_ARGB32) ==
                            b.toImage().convertToFormat(QImage::Format_ARGB32);
}

QPixmap Skin(const QString& name) {
  // Starts from the design picture only while the resources are not loaded, then hands the pixmap
  // to LoadPicture by name.
  QPixmap bitmap = box::TResource::Loaded() ? QPixmap() : box::TResource::DesignPicture(name);
  box::TResource::LoadPicture(bitmap, name);
  return bitmap;
}

}  // namespace mvgb::test
