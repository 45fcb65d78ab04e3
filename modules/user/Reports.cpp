/*
 * Queues event reports to the account server. Each public function filters the call on the
 * caller's thread, packs the arguments into a heap TReport and hands it to a detached
 * ReportWorker, which owns it and frees it. The worker builds the JSON body and sends it with the
 * Uid and SKey held at that moment. For the two failure kinds it then records the SoftID in a
 * process-wide set that later calls check. Only the game-start reply is read.
 */
#include "Reports.h"

#include <memory>
#include <mutex>
#include <set>

#include "Login.h"
#include "ProcessWait.h"
#include "ServerClock.h"
#include "UserData.h"
#include "account/AccountReply.h"
#include "account/ServerInterface.h"
#include "text/Json.h"

namespace mvgb::user {

namespace {

// The SoftIDs whose failure has been reported; read on the caller's thread, extended by workers.
std::mutex gSetsLock;
// Allocated on first use and never deleted, so a worker still running at process end never touches
// a destroyed set.
std::set<int32_t>& DownloadFailReported() {
  static auto* set = new std::set<int32_t>();
  return *set;
}
std::set<int32_t>& InstallFailReported() {
  static auto* set = new std::set<int32_t>();
  return *set;
}

bool InSet(std::set<int32_t>& set, int32_t softId) {
  std::lock_guard lock(gSetsLock);
  return set.count(softId) != 0;
}

void AddToSet(std::set<int32_t>& set, int32_t softId) {
  std::lock_guard lock(gSetsLock);
  set.insert(softId);
}

// "DateTime": the server clock as an unsigned 32-bit value.
uint32_t DateTimeNow() { return static_cast<uint32_t>(GetServerTime()); }

// Sends one report with the account's Uid and SKey; the reply text.
template <class TRequest>
std::string Send(const text::Json& report) {
  TUserData& data = UserData();
  TRequest request(data.Endpoint());
  // Uid and SKey are read when the worker sends, not when the report was queued.
  request.Uid = data.Uid();
  request.SKey = data.SKey();
  request.Data = text::WriteCompactAscii(report);
  return request.Execute();
}

// One record serves all four kinds: Size carries FileSize for InstallSuccess, and fields a kind
// does not use stay zero.
struct TReport {
  enum Kind { DownloadFail, InstallFail, InstallSuccess, GameStart } kind;
  int32_t SoftID = 0;
  int32_t ErrorCode = 0;
  std::string FileName;
  int64_t Size = 0;
  int64_t TotalSeconds = 0;
  MvProcessHandle Process = 0;
};

void ReportWorker(void* argument) {
  std::unique_ptr<TReport> r(static_cast<TReport*>(argument));
  switch (r->kind) {
    case TReport::DownloadFail:
      Send<account::TReportDownloadFail>(
          {{"Type", 1}, {"SoftID", r->SoftID}, {"DateTime", DateTimeNow()}, {"ErrorCode", r->ErrorCode}});
      // The SoftID is recorded once the send returns, whatever the reply said.
      AddToSet(DownloadFailReported(), r->SoftID);
      break;
    case TReport::InstallFail:
      Send<account::TReportInstallFail>({{"Type", 2}, {"SoftID", r->SoftID}, {"DateTime", DateTimeNow()},
                                         {"FileName", r->FileName}, {"Size", r->Size}});
      AddToSet(InstallFailReported(), r->SoftID);
      break;
    case TReport::InstallSuccess:
      Send<account::TReportInstallSuccess>({{"Type", 0}, {"SoftID", r->SoftID}, {"DateTime", DateTimeNow()},
                                            {"FileName", r->FileName}, {"FileSize", r->Size},
                                            {"TotalSeconds", r->TotalSeconds}});
      break;
    case TReport::GameStart: {
      // The first report goes with RowID 0, and the server's answer must carry "RowId", spelt
      // differently from the member sent.
      const auto first = account::ParseReply(
          Send<account::TReportGameStart>({{"SoftID", r->SoftID}, {"DateTime", DateTimeNow()}, {"RowID", 0}}));
      if (!first) return;  // a body that is not JSON ends the report here
      const int64_t rowId = account::ReadInt(*first, "RowId");
      // Blocks only this worker, possibly for the whole game session; the export returned long
      // before.
      const uint32_t exitCode = WaitForProcessExit(r->Process);
      // The second report repeats the server's row id and adds the exit code, for example 137 for
      // a process ended by signal 9.
      Send<account::TReportGameStart>(
          {{"SoftID", r->SoftID}, {"DateTime", DateTimeNow()}, {"RowID", rowId}, {"ExitCode", exitCode}});
      break;
    }
  }
}

void Start(std::unique_ptr<TReport> report) {
  // When no thread starts, the report is freed as the unique_ptr leaves scope, and nothing is sent
  // or recorded.
  if (StartWorker(&ReportWorker, report.get())) report.release();
}

}  // namespace

void ReportDownloadFail(int32_t softId, int32_t errorCode) {
  // Nothing is sent while Uid is 0.
  if (UserData().Uid() == 0 || InSet(DownloadFailReported(), softId)) return;
  auto r = std::make_unique<TReport>();
  r->kind = TReport::DownloadFail;
  r->SoftID = softId;
  r->ErrorCode = errorCode;
  Start(std::move(r));
}

void ReportInstallFail(int32_t softId, const std::string& fileName, int64_t size) {
  if (UserData().Uid() == 0 || softId == 0 || InSet(InstallFailReported(), softId)) return;
  auto r = std::make_unique<TReport>();
  r->kind = TReport::InstallFail;
  r->SoftID = softId;
  r->FileName = fileName;
  r->Size = size;
  Start(std::move(r));
}

void ReportInstallSuccess(int32_t softId, const std::string& fileName, int64_t fileSize, int64_t totalSeconds) {
  if (UserData().Uid() == 0 || softId == 0) return;
  auto r = std::make_unique<TReport>();
  r->kind = TReport::InstallSuccess;
  r->SoftID = softId;
  r->FileName = fileName;
  r->Size = fileSize;
  r->TotalSeconds = totalSeconds;
  Start(std::move(r));
}

void ReportGameStart(int32_t softId, MvProcessHandle process) {
  if (UserData().Uid() == 0 || softId == 0 || process == 0) return;
  auto r = std::make_unique<TReport>();
  r->kind = TReport::GameStart;
  r->SoftID = softId;
  r->Process = process;
  Start(std::move(r));
}

}  // namespace mvgb::user
