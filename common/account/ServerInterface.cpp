/*
 * Sends the post-sign-in requests. Reports (a=6, a=7) post ReportBody, the figures refresh (a=8)
 * posts only uid and skey, and logout (a=2) is a GET without a body.
 */
#include "account/ServerInterface.h"

#include "account/AccountKeys.h"
#include "account/AccountReply.h"
#include "account/DesEncrypt.h"
#include "platform/Ansi.h"

namespace mvgb::account {

std::string TServerInterfaceBase::ReportBody() const {
  std::string data;
  // Data is encrypted under a key derived from the ANSI SKey and the suffix; empty Data skips
  // encryption, so it cannot throw.
  if (!Data.empty()) data = DesEncryptHex(Data, ReportKey(os::Utf8ToAnsi(SKey), FEndpoint.KeySuffix));
  return "uid=" + std::to_string(Uid) + "&skey=" + SKey + "&data=" + data;
}

std::string TServerInterface2::Execute() { return GetReply(FEndpoint, FEndpoint.PostAsp("a=2")); }

std::string TServerInterface6::Execute() {
  // The try also covers ReportBody, where the encryption may throw.
  try {
    return PostReply(FEndpoint, FEndpoint.PostAsp("a=6"), ReportBody());
  } catch (const TDesError&) {
    return kFailedReply;  // Data ending in a zero byte: not sent
  }
}

std::string TServerInterface7::Execute() {
  try {
    return PostReply(FEndpoint, FEndpoint.PostAsp("a=7"), ReportBody());
  } catch (const TDesError&) {
    return kFailedReply;
  }
}

std::string TServerInterface8::Execute() {
  return PostReply(FEndpoint, FEndpoint.PostAsp("a=8"), "uid=" + std::to_string(Uid) + "&skey=" + SKey);
}

}  // namespace mvgb::account
