#pragma once
// The event reports: each accepted call sends its report from a worker thread (fire and forget).
#include <cstdint>
#include <string>

#include "contracts/MvUserApi.h"

namespace mvgb::user {

/// a=6 "Type" 1, at most once per SoftID (SoftID 0 included) while the library is loaded.
void ReportDownloadFail(int32_t softId, int32_t errorCode);
/// a=6 "Type" 2, at most once per SoftID; never for SoftID 0. `fileName` is UTF-8.
void ReportInstallFail(int32_t softId, const std::string& fileName, int64_t size);
/// a=6 "Type" 0, every time; never for SoftID 0.
void ReportInstallSuccess(int32_t softId, const std::string& fileName, int64_t fileSize, int64_t totalSeconds);
/// Two a=7 reports: one now, one when the process has ended, with the server's "RowId".
void ReportGameStart(int32_t softId, MvProcessHandle process);

}  // namespace mvgb::user
