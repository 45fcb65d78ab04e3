/*
 * Runs the module call entry point against a test lookup: CallApiWith passes the name to
 * TestGetApi, calls the handler's Execute with the argument as UTF-8, and returns a UTF-16 reply
 * that the caller hands back to FreeApiString. The tests cover names that find no handler, letter
 * case, a megabyte reply, a throwing handler and the error-message table.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "module/ModuleApi.h"
#include "text/Utf.h"

using namespace mvgb;
using namespace mvgb::module;

namespace {
class TEcho : public TApiHandler {
 public:
  std::string Execute(const std::string& arg) override {
    text::Json r = NewReply();
    r["arg"] = arg;
    r["result"] = true;
    return WriteReply(r);
  }
};
class THuge : public TApiHandler {
 public:
  std::string Execute(const std::string&) override {
    return "{\"result\":true,\"data\":\"" + std::string(1 << 20, 'x') + "\"}";
  }
};
class TThrows : public TApiHandler {
 public:
  std::string Execute(const std::string&) override { throw std::runtime_error("disk on fire"); }
};

// Lowercasing makes any case of a name match; nullptr for any other name is what the entry turns
// into errCode 1.
IApiHandler* TestGetApi(const std::string& name) {
  const std::string n = text::AsciiLower(name);
  if (n == "echo") return new TEcho;
  if (n == "huge") return new THuge;
  if (n == "throws") return new TThrows;
  return nullptr;
}

std::string Call(const char16_t* name, const char16_t* arg) {
  // CallApiWith returns a reply here even for errors; it is copied to UTF-8 before FreeApiString
  // releases it.
  char16_t* r = CallApiWith(&TestGetApi, name, arg);
  EXPECT_NE(r, nullptr);
  std::string out = text::Utf16ToUtf8({r, text::Utf16Length(r)});
  FreeApiString(r);
  return out;
}
}  // namespace

TEST(ModuleApi, UnknownOrEmptyNameGivesErrCode1) {
  // A null name is answered like an unknown one.
  for (const char16_t* name : {u"", u"nope", u"echo2", static_cast<const char16_t*>(nullptr)}) {
    const auto reply = text::ParseJson(Call(name, u""));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"], false);
    EXPECT_EQ((*reply)["errCode"], 1);
    EXPECT_EQ((*reply)["errMsg"], "无效的API名称");
  }
  // Written compactly with \u escapes.
  EXPECT_NE(Call(u"x", u"").find("\\u65e0\\u6548"), std::string::npos);
}

TEST(ModuleApi, NamesIgnoreCaseAndArgumentsArriveAsText) {
  for (const char16_t* name : {u"echo", u"ECHO", u"Echo"}) {
    const auto reply = text::ParseJson(Call(name, u"米沃"));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["arg"], "米沃");
  }
}

TEST(ModuleApi, MegabyteReplyComesBackWholeAndTerminated) {
  char16_t* r = CallApiWith(&TestGetApi, u"huge", u"");
  const size_t len = text::Utf16Length(r);
  // The reply is the 1<<20 'x' characters plus the 25 of {"result":true,"data":""} around them:
  // 1048601 UTF-16 units.
  EXPECT_EQ(len, (1u << 20) + 25u);
  EXPECT_EQ(r[len - 1], u'}');
  FreeApiString(r);
}

TEST(ModuleApi, FailureInsideHandlerBecomesReply) {
  const auto reply = text::ParseJson(Call(u"throws", u""));
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["result"], false);
  EXPECT_EQ((*reply)["errMsg"], "disk on fire");
  FreeApiString(nullptr);  // ignored
}

TEST(ModuleApi, ErrorTable) {
  const std::pair<int, const char*> table[] = {
      {1, "无效的API名称"}, {3, "安装包文件不存在"}, {4, "无效的文件名称"}, {5, "找不到游戏配置文件"},
      {100, "程序未运行"}, {201, "无效的API"}, {301, "不支持的表名称"}, {302, "数据库未连接"}, {2, ""}};
  for (const auto& [code, msg] : table) EXPECT_EQ(ErrMsgOf(code), msg) << code;
}
