#include "accounts/PasswordDigest.h"

#include <QRegularExpression>

#include "account/Encoding.h"
#include "platform/Ansi.h"

namespace mvgb::box {

QString PasswordDigest(const QString& password) {
  return QString::fromStdString(account::Md5Hex(os::Utf8ToAnsi(password.toStdString())));
}

QString LoginPassword(const QString& typed) {
  // Exactly the form the box saves: any other text, 32 characters long or not, is a password.
  static const QRegularExpression digest(QStringLiteral("^[0-9A-F]{32}$"));
  return digest.match(typed).hasMatch() ? typed : PasswordDigest(typed);
}

}  // namespace mvgb::box
