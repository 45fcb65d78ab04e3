#include "accounts/PasswordDigest.h"

#include "account/Encoding.h"
#include "platform/Ansi.h"

namespace mvgb::box {

QString PasswordDigest(const QString& password) {
  return QString::fromStdString(account::Md5Hex(os::Utf8ToAnsi(password.toStdString())));
}

QString LoginPassword(const QString& typed) { return typed.size() == 32 ? typed : PasswordDigest(typed); }

}  // namespace mvgb::box
