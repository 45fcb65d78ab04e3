#pragma once
// The program's top-level error display: a failure that no handler caught is shown to the user
// with its message, and the program goes on.
#include <QString>

namespace mvgb::box {

void ShowTopLevelError(const QString& message);

}  // namespace mvgb::box
