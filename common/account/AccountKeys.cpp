/*
 * Joins a value handed out by the server with the deployment's suffix, or with the built-in suffix
 * when the setting is empty.
 */
#include "account/AccountKeys.h"

namespace mvgb::account {

std::string AccountKeySuffix(const deploy::DeploySettings& settings) {
  return settings.accountKeySuffix.empty() ? std::string(kDefaultAccountKeySuffix) : settings.accountKeySuffix;
}

// Plain concatenation with no separator.
std::string LoginKey(std::string_view upasAnsi, std::string_view suffix) {
  return std::string(upasAnsi) + std::string(suffix);
}

std::string ReportKey(std::string_view sKeyAnsi, std::string_view suffix) {
  return std::string(sKeyAnsi) + std::string(suffix);
}

}  // namespace mvgb::account
