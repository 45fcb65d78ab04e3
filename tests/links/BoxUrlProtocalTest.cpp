// The box link parser against a table of links: scheme case, trailing "/", ANSI (GBK) payload,
// the field count, the id rule and the content server's download page for an empty address.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "links/BoxUrlProtocal.h"
#include "platform/Ansi.h"
#include "text/Base64.h"

namespace mvgb {
namespace {

using box::TBoxUrlInfo;
using box::TBoxUrlProtocal;
using test::WorldDir;
using test::WriteFile;

// The content server is configured with a trailing "/": the download page must not get two.
class ContentServerEnvironment : public testing::Environment {
 public:
  // Because the environment is registered globally, SetUp runs once before any test in the binary.
  // It writes Deploy.ini into the test world folder and points MVGB_DEPLOY_INI at it, replacing
  // any value the process already had.
  void SetUp() override {
    const std::string ini = WorldDir() + "/Deploy.ini";
    WriteFile(ini, "[Servers]\nContent=http://content.test:8080/\n");
    setenv("MVGB_DEPLOY_INI", ini.c_str(), 1);
  }
};
// The call sits at namespace scope, so the environment is added during static initialisation,
// before the tests run; gtest takes ownership of the new object, and the pointer is kept only so
// the call is made.
testing::Environment* const kContentServer = testing::AddGlobalTestEnvironment(new ContentServerEnvironment);

/// The payload as the portal writes it: the fields in the ANSI code page, then Base64.
std::string Payload(const std::string& utf8Fields) { return text::Base64Encode(os::Utf8ToAnsi(utf8Fields)); }

// One table row: a label for SCOPED_TRACE, the link text, whether Parse must accept it, and the
// expected fields; for rejected rows the fields stay 0 and empty and are never compared.
struct TLinkCase {
  const char* what;
  std::string link;
  bool accepted;
  int32_t id = 0;
  QString name;
  QString url;
};

TEST(BoxUrlProtocalTest, ParsesTheLinksOfTheTable) {
  // The decoded payload is split on "|" into id, name and address, so this row has exactly the
  // three fields an accepted link needs.
  const std::string game = Payload("123|三国志 英雄传|http://pkg.test/a.zip");
  const std::vector<TLinkCase> cases = {
      {"a whole link", "mvgb://" + game, true, 123, "三国志 英雄传", "http://pkg.test/a.zip"},
      {"scheme in capitals", "MVGB://" + game, true, 123, "三国志 英雄传", "http://pkg.test/a.zip"},
      {"scheme in mixed case", "mVgB://" + game, true, 123, "三国志 英雄传", "http://pkg.test/a.zip"},
      {"one trailing slash", "mvgb://" + game + "/", true, 123, "三国志 英雄传", "http://pkg.test/a.zip"},
      {"empty address: the download page", "mvgb://" + Payload("123|游戏|"), true, 123, "游戏",
       "http://content.test:8080/down.asp?id=123"},
      {"id not a number", "mvgb://" + Payload("abc|游戏|http://pkg.test/c.zip"), true, 0, "游戏",
       "http://pkg.test/c.zip"},
      {"id not a number, empty address", "mvgb://" + Payload("abc|游戏|"), true, 0, "游戏",
       "http://content.test:8080/down.asp?id=0"},
      {"negative id", "mvgb://" + Payload("-5|x|http://pkg.test/d"), true, -5, "x", "http://pkg.test/d"},
      {"id beyond 32 bits", "mvgb://" + Payload("4294967296|x|http://pkg.test/d"), true, 0, "x", "http://pkg.test/d"},
      {"empty name", "mvgb://" + Payload("9||http://pkg.test/e"), true, 9, "", "http://pkg.test/e"},
      {"line breaks and stray signs in the Base64",
       "mvgb://" + game.substr(0, 8) + "\r\n*" + game.substr(8), true, 123, "三国志 英雄传", "http://pkg.test/a.zip"},
      {"payload without padding", "mvgb://" + Payload("1|ab|http://x/yz").substr(0, Payload("1|ab|http://x/yz").find('=')),
       true, 1, "ab", "http://x/yz"},
      {"two fields", "mvgb://" + Payload("123|游戏"), false, 0, {}, {}},
      {"four fields", "mvgb://" + Payload("123|游|戏|http://pkg.test/a.zip"), false, 0, {}, {}},
      {"one field", "mvgb://" + Payload("123"), false, 0, {}, {}},
      {"the prefix alone", "mvgb://", false, 0, {}, {}},
      {"the prefix and a slash", "mvgb:///", false, 0, {}, {}},
      {"shorter than the prefix", "mvgb:/", false, 0, {}, {}},
      {"another scheme", "http://" + game, false, 0, {}, {}},
      {"scheme without slashes", "mvgb:" + game, false, 0, {}, {}},
      {"empty text", "", false, 0, {}, {}},
  };
  // The ASSERT stops the test at the first wrong accept or reject; the EXPECTs keep going. Strings
  // are compared through toStdString so that failures print readable text.
  for (const TLinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    TBoxUrlInfo info;
    ASSERT_EQ(TBoxUrlProtocal::Parse(QString::fromStdString(c.link), info), c.accepted) << c.link;
    if (!c.accepted) continue;
    EXPECT_EQ(info.Id, c.id);
    EXPECT_EQ(info.Name.toStdString(), c.name.toStdString());
    EXPECT_EQ(info.Url.toStdString(), c.url.toStdString());
  }
}

}  // namespace
}  // namespace mvgb
