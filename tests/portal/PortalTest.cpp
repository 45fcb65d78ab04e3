// mvportal started as a real process on a free loopback port, with a private root folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/Ansi.h"
#include "text/Base64.h"
#include "text/Json.h"

extern char** environ;
using namespace mvgb;

namespace {
class PortalProcess {
 public:
  PortalProcess() {
    root = test::NewTempDir("portal");
    std::filesystem::copy(test::ProgramDir() + "portal/www", root + "/www", std::filesystem::copy_options::recursive);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string exe = test::ProgramDir() + "mvportal";
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("--port"), const_cast<char*>("0"),
                               const_cast<char*>("--root"), root.data(), nullptr};
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    if (line.rfind("listening on 127.0.0.1:", 0) == 0 && colon != std::string::npos) port = std::stoi(line.substr(colon + 1));
  }
  ~PortalProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
  int port = -1;
  std::string root;
};
}  // namespace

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
  auto tooShort = client.Post("/my/register", httplib::Params{{"UserName", "ab"}, {"Password", "1"}});
  EXPECT_EQ(text::ParseJson(tooShort->body)->at("result"), false);

  const std::string stored = test::ReadFile(portal.root + "/accounts.json");
  EXPECT_EQ(stored.find("secret1"), std::string::npos);  // only the digest is kept
  EXPECT_NE(stored.find("\\u5f20\\u4e09"), std::string::npos);
}
