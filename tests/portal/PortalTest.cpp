// mvportal started as a real process on a free loopback port, with a private root folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nettle/eddsa.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <pugixml.hpp>

#include "PortalProcess.h"
#include "TestSupport.h"
#include "account/Encoding.h"
#include "platform/Ansi.h"
#include "text/Base64.h"
#include "text/Json.h"

using namespace mvgb;
using test::PortalProcess;

TEST(Portal, CatalogueLinksDownloadsAndPages) {
  PortalProcess portal;
  ASSERT_GT(portal.port, 0);
  httplib::Client client("127.0.0.1", portal.port);
  client.set_follow_location(true);  // /down.asp?id= leads to the package's own address

  auto games = client.Get("/v5/games.json?c=danji");
  ASSERT_TRUE(games);
  const auto list = text::ParseJson(games->body);
  ASSERT_TRUE(list && list->is_array() && !list->empty());
  for (const auto& g : *list) {
    EXPECT_EQ(g["category"], "danji");
    // A box link carries "id|name|" in the ANSI code page, the address left to the box.
    const std::string link = g["link"];
    ASSERT_EQ(link.rfind("mvgb://", 0), 0u);
    EXPECT_EQ(os::AnsiToUtf8(text::Base64Decode(link.substr(7))),
              std::to_string(g["id"].get<int>()) + "|" + g["name"].get<std::string>() + "|");
  }

  // A build without the programs (the sanitizer build) makes no demo packages to serve.
  if (!std::filesystem::exists(portal.root + "/packages")) GTEST_SKIP() << "the demo packages are not built";
  const int id = (*list)[0]["id"];
  auto whole = client.Get(("/down.asp?id=" + std::to_string(id)).c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body.substr(0, 2), "PK");
  EXPECT_FALSE(whole->get_header_value("Last-Modified").empty());
  EXPECT_FALSE(whole->get_header_value("Date").empty()) << "a date validator needs the Date beside it";
  auto part = client.Get(("/down.asp?id=" + std::to_string(id)).c_str(), {{"Range", "bytes=4-11"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, whole->body.substr(4, 8));

  // Every game's package is served with the size the catalogue gives, and its cover is a picture.
  auto all = client.Get("/v5/games.json");
  ASSERT_TRUE(all);
  for (const auto& g : text::ParseJson(all->body).value_or(text::Json::array())) {
    auto package = client.Get(("/down.asp?id=" + std::to_string(g["id"].get<int>())).c_str());
    ASSERT_TRUE(package);
    ASSERT_EQ(package->status, 200) << g.dump();
    EXPECT_EQ(package->body.size(), g["size"].get<size_t>()) << g.dump();
    // The address the client ends at names the package file: the box names its download after it.
    httplib::Client once("127.0.0.1", portal.port);
    auto redirect = once.Get(("/down.asp?id=" + std::to_string(g["id"].get<int>())).c_str());
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->get_header_value("Location"), "/packages/" + g["package"].get<std::string>());
    EXPECT_NE(package->get_header_value("Content-Disposition").find(g["package"].get<std::string>()), std::string::npos);
    const std::string cover = g["cover"];
    ASSERT_FALSE(cover.empty()) << g.dump();
    auto picture = client.Get(cover.c_str());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200) << cover;
    EXPECT_EQ(picture->body.substr(0, 8), "\x89PNG\r\n\x1a\n") << cover;
  }
  // Nothing but the catalogue's packages and covers.
  for (const char* other : {"/covers/NoSuchGame.png", "/packages/accounts.json", "/packages/..%2Faccounts.json"}) {
    auto r = client.Get(other);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << other;
  }

  for (const char* missing : {"/down.asp?id=999999", "/down.asp?id=abc", "/down.asp"}) {
    auto r = client.Get(missing);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << missing;
  }
  for (const char* page : {"/v5/my/", "/v5/html/", "/v5/danji/", "/v5/flash/?a=1", "/v5/web/", "/v5/?a=6&keyword=", "/my/?a=reg&guid="}) {
    auto r = client.Get(page);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << page;
  }
}

TEST(Portal, RegistrationStoresDigestsAndRefusesTakenNames) {
  PortalProcess portal;
  ASSERT_GT(portal.port, 0);
  httplib::Client client("127.0.0.1", portal.port);
  const httplib::Params form = {{"UserName", "张三"}, {"Password", "secret1"}};
  auto first = client.Post("/my/register", form);
  ASSERT_TRUE(first);
  EXPECT_EQ(text::ParseJson(first->body)->at("result"), true);
  auto again = client.Post("/my/register", form);
  ASSERT_TRUE(again);
  EXPECT_EQ(text::ParseJson(again->body)->at("result"), false);
  // Refused: too short, and text the box could not send in its ANSI code page.
  for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
           {"ab", "1"}, {"\xF0\x9F\x98\x80 smile", "secret1"}, {"lilei", "\xF0\x9F\x98\x80secret"}}) {
    auto refused = client.Post("/my/register", httplib::Params{{"UserName", name}, {"Password", password}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(text::ParseJson(refused->body)->at("result"), false) << name;
  }
  // The digest is taken over the password in the ANSI code page, as the box hashes it.
  auto wide = client.Post("/my/register", httplib::Params{{"UserName", "王五"}, {"Password", "密码123456"}});
  ASSERT_TRUE(wide);
  EXPECT_EQ(text::ParseJson(wide->body)->at("result"), true);

  const std::string stored = test::ReadFile(portal.root + "/accounts.json");
  EXPECT_EQ(stored.find("secret1"), std::string::npos);  // only the digest is kept
  EXPECT_NE(stored.find("\\u5f20\\u4e09"), std::string::npos);
  const auto accounts = text::ParseJson(stored);
  ASSERT_TRUE(accounts);
  EXPECT_EQ(accounts->at("张三"), account::Md5Hex("secret1"));
  EXPECT_EQ(accounts->at("王五"), account::Md5Hex(os::Utf8ToAnsi("密码123456")));

  // A damaged account file is refused, never written over.
  test::WriteFile(portal.root + "/accounts.json", "{\"张三\": ");
  auto damaged = client.Post("/my/register", httplib::Params{{"UserName", "newcomer"}, {"Password", "secret1"}});
  ASSERT_TRUE(damaged);
  EXPECT_EQ(text::ParseJson(damaged->body)->at("result"), false);
  EXPECT_EQ(test::ReadFile(portal.root + "/accounts.json"), "{\"张三\": ");
}

TEST(Portal, UpdateCheckOffersTheSignedRelease) {
  PortalProcess portal;
  ASSERT_GT(portal.port, 0);
  httplib::Client client("127.0.0.1", portal.port);
  const auto Check = [&](int installed = 201306251) {
    auto r = client.Get(("/up.asp?vers=" + std::to_string(installed)).c_str());
    pugi::xml_document doc;
    if (!r || !doc.load_string(r->body.c_str())) ADD_FAILURE() << "no update description";
    std::map<std::string, std::string> fields;
    for (auto child : doc.document_element().children()) fields[child.name()] = child.text().as_string();
    return fields;
  };
  // Without a release no version is named: nothing is offered, also to a box that has not
  // recorded its version yet.
  for (int installed : {201306251, 0}) {
    auto none = Check(installed);
    EXPECT_FALSE(none.contains("VersionNum"));
    EXPECT_EQ(none["Url"], "");
  }

  const std::string dir = portal.root + "/release/";
  std::filesystem::create_directories(dir);
  test::WriteFile(dir + "update.xml",
                  "<Update><Version>5.3.0</Version><VersionNum>201401011</VersionNum><File>Setup 5.3</File>"
                  "<Desc>修复 &amp; 改进</Desc><Arguments>/S</Arguments><ForceUp>True</ForceUp></Update>");
  std::string program = "#!/bin/sh\necho new\n";
  test::WriteFile(dir + "Setup 5.3", program);

  for (int round = 0; round < 2; ++round) {
    auto offer = Check();
    EXPECT_EQ(offer["Version"], "5.3.0");
    EXPECT_EQ(offer["VersionNum"], "201401011");
    EXPECT_EQ(offer["Desc"], "修复 & 改进");
    EXPECT_EQ(offer["DocName"], "Setup 5.3");
    EXPECT_EQ(offer["Arguments"], "/S");
    EXPECT_EQ(offer["ForceUp"], "True");
    ASSERT_EQ(offer["Url"], "http://127.0.0.1:" + std::to_string(portal.port) + "/release/Setup%205.3");
    auto file = client.Get("/release/Setup%205.3");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, program);

    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_ctx sha;
    sha256_init(&sha);
    sha256_update(&sha, program.size(), reinterpret_cast<const uint8_t*>(program.data()));
    sha256_digest(&sha, sizeof(digest), digest);
    std::string hex = account::HexUpper(std::string(reinterpret_cast<char*>(digest), sizeof(digest)));
    std::transform(hex.begin(), hex.end(), hex.begin(), ::tolower);
    EXPECT_EQ(offer["Sha256"], hex);

    // The signature verifies under the published key, and only for these bytes.
    const std::string pub = text::Base64Decode(test::ReadFile(dir + "signing.pub"));
    const std::string sig = text::Base64Decode(offer["Signature"]);
    ASSERT_EQ(pub.size(), 32u);
    ASSERT_EQ(sig.size(), 64u);
    const auto Verifies = [&](const std::string& bytes) {
      return ed25519_sha512_verify(reinterpret_cast<const uint8_t*>(pub.data()), bytes.size(),
                                   reinterpret_cast<const uint8_t*>(bytes.data()),
                                   reinterpret_cast<const uint8_t*>(sig.data())) != 0;
    };
    EXPECT_TRUE(Verifies(program));
    EXPECT_FALSE(Verifies(program + " "));
    // A new build of the release is digested and signed afresh.
    program += "echo rebuilt\n";
    test::WriteFile(dir + "Setup 5.3", program);
  }
  EXPECT_EQ(std::filesystem::status(dir + "signing.key").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const char* hidden : {"/release/signing.key", "/release/update.xml", "/release/..%2Fapps.json", "/release/other"}) {
    auto r = client.Get(hidden);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << hidden;
  }
}
