/*
 * Joins the registry record of the installed version with the server's reply. TUpgrader reads the
 * installed values at construction, Check fills Server, and Offered applies IsUpdateOffered to
 * both, so Check has to run before Offered.
 */
#include "Upgrader.h"

#include "http/NxHttpCli.h"
#include "platform/Registry.h"

namespace mvgb::update {

TInstalledVersion ReadInstalledVersion() {
  const os::Registry registry(os::RegistryRoot::CurrentUser);
  TInstalledVersion installed;
  installed.VersionNumber = registry.ReadInteger(kVersionKey, "VersionNumber").value_or(0);
  installed.Version = registry.ReadString(kVersionKey, "Version").value_or("");
  installed.LastVersionCode = registry.ReadInteger(kVersionKey, "LastVersionCode").value_or(0);
  return installed;
}

bool RecordOffer(int32_t versionNum) {
  return os::Registry(os::RegistryRoot::CurrentUser).WriteInteger(kVersionKey, "LastVersionCode", versionNum);
}

bool IsUpdateOffered(int32_t versionNum, int32_t installed, int32_t lastOffered, bool forced) {
  // With installed 100 and last offer 105, release 105 is offered only when forced, while release
  // 106 is offered in any case.
  return versionNum > installed && (forced || versionNum > lastOffered);
}

TUpgrader::TUpgrader() : Installed(ReadInstalledVersion()) {}

bool TUpgrader::Check(const std::string& contentServer) {
  std::string base = contentServer;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The description is a few kilobytes; a larger reply is not one.
  http::THttpLimits limits;
  limits.MaxReplyBytes = 1024 * 1024;
  http::TNxHttpCli client({}, limits);
  if (!client.DoGet(base + "/up.asp?vers=" + std::to_string(Installed.VersionNumber))) return false;
  // A failed parse leaves Server at its defaults, so VersionNum stays 0 and is not above a
  // non-negative installed version.
  return ParseUpdateXml(client.RetStr(), &Server);
}

bool TUpgrader::Offered() const {
  return IsUpdateOffered(Server.VersionNum, Installed.VersionNumber, Installed.LastVersionCode, Server.ForceUp);
}

}  // namespace mvgb::update
