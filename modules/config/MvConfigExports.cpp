// The exports of the configuration module.
#include "MvConfig.h"
#include "contracts/ModuleExports.h"
#include "module/ModuleApi.h"

int32_t GetConfigManager(mvgb::IMvConfig** config) {
  if (!config) return mvgb::E_POINTER_;
  *config = nullptr;
  try {
    auto* created = new mvgb::config::TMvConfig;
    created->AddRef();
    *config = created;
    return mvgb::S_OK_;
  } catch (...) {
    return mvgb::E_FAIL_;
  }
}

// The module carries the module API exports but serves no api: every name gets errCode 1.
char16_t* CallApi(const char16_t* apiName, const char16_t* argument) {
  return mvgb::module::CallApiWith([](const std::string&) -> mvgb::module::IApiHandler* { return nullptr; },
                                   apiName, argument);
}

void FreeString(char16_t* text) { mvgb::module::FreeApiString(text); }
