#pragma once
// The request objects for the requests made after sign-in: logout (a=2), reports (a=6, a=7) and
// the refresh of the account figures (a=8). The creator fills Uid and SKey (and Data for reports),
// calls Execute once and frees the object.
#include <cstdint>
#include <string>

#include "account/AccountRequests.h"

namespace mvgb::account {

class TServerInterfaceBase {
 public:
  explicit TServerInterfaceBase(TAccountEndpoint endpoint) : FEndpoint(std::move(endpoint)) {}
  virtual ~TServerInterfaceBase() = default;
  TServerInterfaceBase(const TServerInterfaceBase&) = delete;
  TServerInterfaceBase& operator=(const TServerInterfaceBase&) = delete;

  /// Sends the request; the reply text, "{}" when it failed.
  virtual std::string Execute() = 0;

  int32_t Uid = 0;
  std::string SKey;  // UTF-8; sent in the ANSI code page
  std::string Data;  // 8-bit text, encrypted under the report key before sending

 protected:
  /// "uid=%d&skey=%s&data=%s" with Data encrypted (empty when Data is empty).
  std::string ReportBody() const;
  const TAccountEndpoint FEndpoint;
};

/// a=2: logout; no field is used.
class TServerInterface2 : public TServerInterfaceBase {
 public:
  using TServerInterfaceBase::TServerInterfaceBase;
  std::string Execute() override;
};

/// a=6: download and installation reports.
class TServerInterface6 : public TServerInterfaceBase {
 public:
  using TServerInterfaceBase::TServerInterfaceBase;
  std::string Execute() override;
};

/// a=7: game start and exit reports.
class TServerInterface7 : public TServerInterfaceBase {
 public:
  using TServerInterfaceBase::TServerInterfaceBase;
  std::string Execute() override;
};

/// a=8: refresh of the account figures.
class TServerInterface8 : public TServerInterfaceBase {
 public:
  using TServerInterfaceBase::TServerInterfaceBase;
  std::string Execute() override;
};

class TUserLogout : public TServerInterface2 {
 public:
  using TServerInterface2::TServerInterface2;
};
class TReportDownloadFail : public TServerInterface6 {
 public:
  using TServerInterface6::TServerInterface6;
};
class TReportInstallFail : public TServerInterface6 {
 public:
  using TServerInterface6::TServerInterface6;
};
class TReportInstallSuccess : public TServerInterface6 {
 public:
  using TServerInterface6::TServerInterface6;
};
class TReportGameStart : public TServerInterface7 {
 public:
  using TServerInterface7::TServerInterface7;
};
class TGetUserData : public TServerInterface8 {
 public:
  using TServerInterface8::TServerInterface8;
};

}  // namespace mvgb::account
