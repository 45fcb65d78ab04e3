#pragma once
// GetConfig: the box's one configuration object, bound on first demand to the configuration
// module beside the program and kept until the program ends. While the module is missing (or
// does not load), every call tries again and answers the built-in defaults object instead: the
// box then runs on the settings' default values and stores nothing.
#include "contracts/MvConfigApi.h"

namespace mvgb::box {

/// Never null: the module's object, or the defaults object while the module is missing.
IMvConfig* GetConfig();
/// True once the configuration module has given its object (settings are stored).
bool ConfigModuleBound();

}  // namespace mvgb::box
