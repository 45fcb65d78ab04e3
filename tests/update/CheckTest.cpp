// The update check against a fake update server on 127.0.0.1: the request, the reading of the
// description and the offer rule; and the check of a downloaded program (digest, signature).
#include <climits>
#include <mutex>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "DownloadCheck.h"
#include "LocalHttpServer.h"
#include "TestKeys.h"
#include "TestSupport.h"
#include "UpdateCommand.h"
#include "Upgrader.h"
#include "platform/Registry.h"
#include "text/Base64.h"

namespace mvgb::test {
namespace {

using update::TUpgrader;

// An empty versionNum or forceUp leaves that element out, so the cases can test an absent element
// as well as its values.
std::string Description(const std::string& versionNum, const std::string& forceUp) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Update><Version>5.3.0</Version>";
  if (!versionNum.empty()) xml += "<VersionNum>" + versionNum + "</VersionNum>";
  xml += "<Url>http://127.0.0.1/setup</Url><Desc>新版本说明</Desc><DocName>Setup.sh</DocName>"
         "<Arguments>-silent</Arguments>";
  if (!forceUp.empty()) xml += "<ForceUp>" + forceUp + "</ForceUp>";
  return xml + "</Update>";
}

struct CheckCase {
  const char* Label;
  int32_t Installed;       // "VersionNumber"; INT32_MIN + 1 stands for "not written"
  int32_t LastOffered;     // "LastVersionCode"
  int Status;
  std::string Body;
  bool Offered;
};

// INT32_MIN itself is a real value in the cases, so the next value up marks "not written".
constexpr int32_t kUnset = INT32_MIN + 1;

// The handler runs on the server's thread, so Status, Body and Queries are shared with the test
// under FLock.
class UpdateCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    Server.Server.Get("/up.asp", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(FLock);
      Queries.push_back(req.has_param("vers") ? req.get_param_value("vers") : "<none>");
      res.status = Status;
      res.set_content(Body, "text/xml");
    });
    ASSERT_FALSE(Server.Start().empty());
    // Leftover version values from earlier tests would change the offer.
    os::Registry().DeleteKey(update::kVersionKey);
  }
  void Serve(int status, std::string body) {
    std::lock_guard lock(FLock);
    Status = status;
    Body = std::move(body);
  }
  LocalHttpServer Server;
  std::mutex FLock;
  std::vector<std::string> Queries;
  int Status = 200;
  std::string Body;
};

// From the cases, an offer needs a release above the installed code, and also above the last
// offered code unless ForceUp reads as forced ("True", "TRUE", "true" or "1"). For example, with
// installed 201306251 and last offered 201306252, release 201306252 is offered only when forced. A
// missing VersionNum counts as 0, as does 2147483648, which is out of the signed range.
TEST_F(UpdateCheckTest, OffersOnlyANewerReleaseAsTheRuleSays) {
  const std::string top = std::to_string(INT32_MAX);
  const CheckCase cases[] = {
      {"newer than both", 201306251, 0, 200, Description("201306252", "False"), true},
      {"equal to the installed, even forced", 201306251, 0, 200, Description("201306251", "True"), false},
      {"already offered once", 201306251, 201306252, 200, Description("201306252", "False"), false},
      {"already offered but forced", 201306251, 201306252, 200, Description("201306252", "TRUE"), true},
      {"forced, lower case", 201306251, 201306252, 200, Description("201306252", "true"), true},
      {"forced by a number", 201306251, 201306252, 200, Description("201306252", "1"), true},
      {"'yes' does not force", 201306251, 201306252, 200, Description("201306252", "yes"), false},
      {"no ForceUp element", 201306251, 201306252, 200, Description("201306252", ""), false},
      {"top of the signed range", INT32_MAX - 1, 0, 200, Description(top, "False"), true},
      {"above the signed range reads as 0", 5, 0, 200, Description("2147483648", "True"), false},
      {"installed at the top: nothing is newer", INT32_MAX, 0, 200, Description(top, "True"), false},
      {"negative installed code", INT32_MIN, INT32_MIN, 200, Description("-2147483647", "False"), true},
      {"negative release below a negative last offer", INT32_MIN, -5, 200, Description("-6", "False"), false},
      {"no VersionNum, installed 0", 0, -10, 200, Description("", "True"), false},
      {"no VersionNum, installed below 0", -1, -10, 200, Description("", "False"), true},
      {"key absent: any release above 0", kUnset, kUnset, 200, Description("1", "False"), true},
      {"not found", 0, 0, 404, Description("201306252", "True"), false},
      {"server error", 0, 0, 500, Description("201306252", "True"), false},
      {"not XML", 0, 0, 200, "VersionNum=201306252", false},
      {"unterminated XML", 0, 0, 200, "<Update><VersionNum>201306252</VersionNum>", false},
      {"empty body", 0, 0, 200, "", false},
      {"HTML page", 0, 0, 200, "<html><body><p>502 Bad Gateway<br></body></html>", false},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Each case starts from a cleared key, so no value carries over from the case before.
    os::Registry registry;
    registry.DeleteKey(update::kVersionKey);
    if (c.Installed != kUnset) {
      ASSERT_TRUE(registry.WriteInteger(update::kVersionKey, "VersionNumber", c.Installed));
    }
    if (c.LastOffered != kUnset) {
      ASSERT_TRUE(registry.WriteInteger(update::kVersionKey, "LastVersionCode", c.LastOffered));
    }
    Serve(c.Status, c.Body);
    // Clearing lets each case check that exactly one request was made.
    Queries.clear();

    TUpgrader upgrader;
    upgrader.Check(Server.BaseUrl() + "/");
    EXPECT_EQ(upgrader.Offered(), c.Offered);
    ASSERT_EQ(Queries.size(), 1u);
    // The query carries the installed code, and 0 when none is written (the "key absent" case asks
    // with "0").
    EXPECT_EQ(Queries[0], std::to_string(c.Installed == kUnset ? 0 : c.Installed));
    if (c.Status != 200) {
      // With status 404 or 500, the server values stay empty even though the body holds a version.
      EXPECT_EQ(upgrader.Server.VersionNum, 0) << "a failed check keeps the empty values";
    }
  }
}

TEST_F(UpdateCheckTest, ReadsEveryFieldAndTheInstalledVersion) {
  os::Registry registry;
  ASSERT_TRUE(registry.WriteInteger("HKEY_CURRENT_USER\\Software\\Ordavo\\MvGameBox", "VersionNumber", 7));
  ASSERT_TRUE(registry.WriteString("HKEY_CURRENT_USER\\Software\\Ordavo\\MvGameBox", "Version", "5.2.0"));
  // The case checks that " 9 " reads as 9, that a root element other than Update is accepted, and
  // that the lower-case <version>6</version> does not replace Version 5.3.0.
  Serve(200, "<?xml version=\"1.0\" encoding=\"GBK\"?><R><Version>5.3.0</Version><VersionNum> 9 </VersionNum>"
             "<Url>http://h/x</Url><Desc>a\nb</Desc><DocName>S.sh</DocName><Arguments>-q \"x y\"</Arguments>"
             "<ForceUp>0</ForceUp><Sha256>AB</Sha256><Signature>c2ln</Signature><version>6</version></R>");
  TUpgrader upgrader;
  // Called without a trailing slash here, it still makes exactly one request.
  ASSERT_TRUE(upgrader.Check(Server.BaseUrl()));
  EXPECT_EQ(upgrader.Installed.VersionNumber, 7);
  EXPECT_EQ(upgrader.Installed.Version, "5.2.0");
  const update::TUpdateInfo& s = upgrader.Server;
  EXPECT_EQ(s.Version, "5.3.0");
  EXPECT_EQ(s.VersionNum, 9);
  EXPECT_EQ(s.Url, "http://h/x");
  EXPECT_EQ(s.Desc, "a\nb");
  EXPECT_EQ(s.DocName, "S.sh");
  EXPECT_EQ(s.Arguments, "-q \"x y\"");
  EXPECT_FALSE(s.ForceUp);
  EXPECT_EQ(s.Sha256, "AB");
  EXPECT_EQ(s.Signature, "c2ln");
  EXPECT_EQ(Queries, std::vector<std::string>{"7"});
}

TEST_F(UpdateCheckTest, NoServerIsNoOffer) {
  TUpgrader upgrader;
  // Stopping the server before the check leaves nothing to connect to, so Check answers false.
  Server.Stop();
  EXPECT_FALSE(upgrader.Check(Server.BaseUrl()));
  EXPECT_FALSE(upgrader.Offered());
}

// From the cases: a full digest is always required and is compared regardless of case. A signature
// is needed and checked only when a public key is given. A link or a missing file fails even when
// its digest would match.
TEST(DownloadCheckTest, RunsOnlyTheDescribedAndSignedFile) {
  const std::string dir = NewTempDir("check") + "/";
  const std::string bytes = "#!/bin/sh\necho installing\n";
  WriteFile(dir + "Setup.sh", bytes);
  const std::string digest = update::Sha256Hex(bytes);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The two key pairs differ, so a signature from other fails against key's public key.
  const TKeyPair key('k'), other('o');
  const std::string pub = key.PublicBase64();
  struct Case {
    const char* Label;
    std::string Sha256, Signature, PublicKey, File;
    bool Passes;
  } cases[] = {
      {"digest matches, no key", digest, "", "", "Setup.sh", true},
      {"upper-case digest", upper, "", "", "Setup.sh", true},
      {"wrong digest", update::Sha256Hex(bytes + "x"), "", "", "Setup.sh", false},
      {"no digest", "", key.Sign(bytes), pub, "Setup.sh", false},
      {"digest too short", digest.substr(0, 62), "", "", "Setup.sh", false},
      {"valid signature", digest, key.Sign(bytes), pub, "Setup.sh", true},
      {"signed by another key", digest, other.Sign(bytes), pub, "Setup.sh", false},
      {"signature of other bytes", digest, key.Sign(bytes + "x"), pub, "Setup.sh", false},
      {"key set, no signature", digest, "", pub, "Setup.sh", false},
      {"damaged key", digest, key.Sign(bytes), "bm90IGEga2V5", "Setup.sh", false},
      {"link to the file", digest, "", "", "Link.sh", false},
      {"missing file", digest, "", "", "Gone.sh", false},
  };
  // The link points at the real Setup.sh, so only the fact that it is a link can make the "link to
  // the file" case fail.
  ASSERT_EQ(symlink((dir + "Setup.sh").c_str(), (dir + "Link.sh").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    update::TUpdateInfo offer;
    offer.Sha256 = c.Sha256;
    offer.Signature = c.Signature;
    EXPECT_EQ(update::VerifyDownload(dir + c.File, offer, c.PublicKey), c.Passes);
  }
}

}  // namespace
}  // namespace mvgb::test
