#pragma once
// TMvUser: the box's binding of the user-service module libMvUser.so, bound from the program
// folder when the box starts. Its class operations forward to the module's exports; before the
// module is bound they do nothing (a report is then simply not sent).
#include <QString>
#include <cstdint>
#include <string>

namespace mvgb::box {

class TMvUser {
 public:
  TMvUser() = delete;
  /// Loads the module from `programDir` and resolves its exports; true when every export used
  /// by the box is there. True at once when already bound.
  static bool Bind(const std::string& programDir);
  static bool Bound();

  static void R_DownloadFail(int32_t softId, int32_t errorCode);
  static void R_InstallFail(int32_t softId, const QString& fileName, int64_t size);
  static void R_InstallSuccess(int32_t softId, const QString& fileName, int64_t fileSize, int64_t totalSeconds);
};

}  // namespace mvgb::box
