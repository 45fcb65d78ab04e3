#pragma once
// The text-in, text-out module entry (CallApi / FreeString), the reply members every module
// shares ("result", "errCode", "errMsg") and the shared error-code table.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Interface.h"
#include "text/Json.h"

namespace mvgb::module {

enum ModuleErrCode : int32_t {
  ERR_INVALID_API_NAME = 1,
  ERR_PACKAGE_NOT_FOUND = 3,
  ERR_INVALID_FILE_NAME = 4,
  ERR_GAME_CONFIG_NOT_FOUND = 5,
  ERR_BOX_NOT_RUNNING = 100,
  ERR_INVALID_API = 201,
  ERR_UNSUPPORTED_TABLE = 301,
  ERR_DB_NOT_CONNECTED = 302,
};

/// The "errMsg" text of a code (UTF-8); empty for codes outside the table.
std::string ErrMsgOf(int32_t code);

/// A reply object starting with "result" false.
text::Json NewReply();
/// Adds "errCode" and the table's "errMsg" to a reply.
void SetError(text::Json& reply, int32_t code);
/// Writes a reply compactly with every character outside printable ASCII as a \u escape.
std::string WriteReply(const text::Json& reply);

/// The module-side handler: one class per api, a new object per call, released after it.
class IApiHandler : public IUnknownBase {
 public:
  /// Takes the argument text (UTF-8) and gives the reply text (JSON).
  virtual std::string Execute(const std::string& argument) = 0;
};

/// A handler base that implements reference counting.
class TApiHandler : public TInterfacedObject<IApiHandler> {};

/// Signature of a module's name-to-handler map: a new handler for a known name, else null.
using GetApiFn = IApiHandler* (*)(const std::string& apiName);

/// The whole CallApi algorithm over a module's factory: handler or the errCode 1 reply; any
/// failure caught; the result is a new zero-terminated UTF-16 text (never null) for FreeString.
char16_t* CallApiWith(GetApiFn getApi, const char16_t* apiName, const char16_t* argument);
/// FreeString: frees a text returned by CallApiWith; null is ignored.
void FreeApiString(char16_t* text);

}  // namespace mvgb::module
