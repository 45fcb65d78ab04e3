#pragma once
// The module API exports shared by the core and the configuration module: CallApi takes an api
// name and an argument text (zero-terminated UTF-16) and gives a new zero-terminated UTF-16 reply
// that belongs to the module until the caller passes it to the same module's FreeString.
#include "contracts/Export.h"

namespace mvgb {

using CallApiFn = char16_t* (*)(const char16_t* apiName, const char16_t* argument);
using FreeStringFn = void (*)(char16_t* text);

}  // namespace mvgb

MVGB_EXPORT char16_t* CallApi(const char16_t* apiName, const char16_t* argument);
MVGB_EXPORT void FreeString(char16_t* text);
