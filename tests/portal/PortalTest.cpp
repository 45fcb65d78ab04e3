// mvportal started as a real process on a free loopback port, with a private root folder.
#include <gtest/gtest.h>
#include <httplib.h>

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

  const int id = (*list)[0]["id"];
  auto whole = client.Get(("/down.asp?id=" + std::to_string(id)).c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body.substr(0, 2), "PK");
  EXPECT_FALSE(whole->get_header_value("Last-Modified").empty());
  auto part = client.Get(("/down.asp?id=" + std::to_string(id)).c_str(), {{"Range", "bytes=4-11"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, whole->body.substr(4, 8));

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
