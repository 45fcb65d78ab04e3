#pragma once
// The key material of the account protocol. Both keys are a value the server hands out followed
// by an 8-letter suffix. The suffix is a deployment setting ([Keys] AccountKeySuffix) so that
// each deployment can choose its own; this default serves when the setting is empty, and the
// local portal's account server uses the same rule.
#include <string>
#include <string_view>

#include "deploy/DeploySettings.h"

namespace mvgb::account {

inline constexpr char kDefaultAccountKeySuffix[] = "ordavomv";

/// The configured suffix, or the built-in default when the setting is empty.
std::string AccountKeySuffix(const deploy::DeploySettings& settings);
/// Login key: "Upas" of the pre-login reply (8-bit text) followed by the suffix.
std::string LoginKey(std::string_view upasAnsi, std::string_view suffix);
/// Report key: the server key of the signed-in account (8-bit text) followed by the suffix.
std::string ReportKey(std::string_view sKeyAnsi, std::string_view suffix);

}  // namespace mvgb::account
