#pragma once
// The password as the box hands it to the user-service module: the MD5 digest (RFC 1321) of its
// text in the system's ANSI code page, as 32 upper-case hex digits. The password itself never
// leaves the window it was typed in.
#include <QString>

namespace mvgb::box {

/// The digest of `password`, whatever its length.
QString PasswordDigest(const QString& password);
/// What the login window sends: 32 upper-case hex digits are a remembered digest and go
/// unchanged; any other text is a typed password and goes as its digest.
QString LoginPassword(const QString& typed);

}  // namespace mvgb::box
