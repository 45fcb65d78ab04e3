// The account server's replies (ANSI text holding one JSON value, read leniently): the sign-in,
// guest sign-in and account refresh replies applied to the account record and copied out as the
// exported user record; the pre-login reply's server time and login key; the game start
// report's row. The input is the reply body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "UserData.h"
#include "account/AccountKeys.h"
#include "account/AccountReply.h"
#include "account/DesEncrypt.h"
#include "contracts/MvUserApi.h"
#include "platform/Ansi.h"

namespace {
// Replies are small; a megabyte still parses in milliseconds and leaves room for deep nesting.
constexpr size_t kMaxInput = 1024 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  namespace account = mvgb::account;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);

  mvgb::user::TUserData record;
  record.ApplyAccountReply(reply);
  mvgb::TUserInfo info;
  record.FillUserInfo(info);

  if (const auto parsed = account::ParseReply(reply)) {
    account::Low32(account::ReadInt(*parsed, "sdate"));
    const std::string key =
        account::LoginKey(mvgb::os::Utf8ToAnsi(account::ReadText(*parsed, "Upas")), account::kDefaultAccountKeySuffix);
    account::DesEncryptHex("password", key);
    account::ReadInt(*parsed, "RowId");
  }
  return 0;
}
