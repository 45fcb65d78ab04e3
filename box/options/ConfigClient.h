#pragma once
// GetConfig: the box's one configuration object, bound on first demand to the configuration
// module beside the program and kept until the program ends. While the module is missing (or
// does not load), every call tries again and answers the built-in defaults object instead: the
// box then runs on the settings' default values and stores nothing.
#include <QString>

#include "contracts/MvConfigApi.h"

namespace mvgb::box {

/// Never null: the module's object, or the defaults object while the module is missing.
IMvConfig* GetConfig();
/// True once the configuration module has given its object (settings are stored).
bool ConfigModuleBound();

/// One setting through GetConfig(): a text (empty when it cannot be read), a flag (false when
/// it cannot be read), an integer (`fallback` when it cannot be read).
QString ReadConfigText(int32_t (IMvConfig::*get)(BStr*));
bool ReadConfigBool(int32_t (IMvConfig::*get)(bool*));
int32_t ReadConfigInteger(int32_t (IMvConfig::*get)(int32_t*), int32_t fallback);
/// Stores one setting through GetConfig(); false when it was not stored.
bool WriteConfigText(int32_t (IMvConfig::*set)(BStr), const QString& value);
bool WriteConfigBool(int32_t (IMvConfig::*set)(bool), bool value);

}  // namespace mvgb::box
