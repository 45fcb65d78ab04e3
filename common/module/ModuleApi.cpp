/*
 * Implements the module side of the text api. CallApiWith converts the UTF-16 name and argument to
 * UTF-8, asks the module's factory for a handler, runs it and returns the reply as a newly
 * allocated UTF-16 text. FreeApiString releases that text. Replies built here start from NewReply,
 * so they carry "result" false.
 */
#include "module/ModuleApi.h"

#include <cstring>
#include <exception>
#include <new>

#include "text/Utf.h"

namespace mvgb::module {

std::string ErrMsgOf(int32_t code) {
  switch (code) {
    case ERR_INVALID_API_NAME: return "无效的API名称";
    case ERR_PACKAGE_NOT_FOUND: return "安装包文件不存在";
    case ERR_INVALID_FILE_NAME: return "无效的文件名称";
    case ERR_GAME_CONFIG_NOT_FOUND: return "找不到游戏配置文件";
    case ERR_BOX_NOT_RUNNING: return "程序未运行";
    case ERR_INVALID_API: return "无效的API";
    case ERR_UNSUPPORTED_TABLE: return "不支持的表名称";
    case ERR_DB_NOT_CONNECTED: return "数据库未连接";
    // Codes outside the table give an empty errMsg rather than a placeholder.
    default: return {};
  }
}

text::Json NewReply() {
  text::Json reply = text::Json::object();
  reply["result"] = false;
  return reply;
}

void SetError(text::Json& reply, int32_t code) {
  reply["errCode"] = code;
  reply["errMsg"] = ErrMsgOf(code);
}

std::string WriteReply(const text::Json& reply) { return text::WriteCompactAscii(reply); }

namespace {
char16_t kOutOfMemoryReply[] = u"{\"result\":false}";

char16_t* CopyOut(const std::u16string& text) {
  // The allocation does not throw, so a short heap yields null, which CallApiWith turns into the
  // static reply.
  auto* out = new (std::nothrow) char16_t[text.size() + 1];
  if (!out) return nullptr;
  if (!text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = u'\0';
  return out;
}

std::string Run(GetApiFn getApi, const char16_t* apiName, const char16_t* argument) {
  const std::string name = text::Utf16ToUtf8({apiName ? apiName : u"", text::Utf16Length(apiName)});
  const std::string arg = text::Utf16ToUtf8({argument ? argument : u"", text::Utf16Length(argument)});
  IApiHandler* handler = getApi(name);
  // An unknown name gets the errCode 1 reply built here instead of a handler's reply.
  if (!handler) {
    text::Json reply = NewReply();
    SetError(reply, ERR_INVALID_API_NAME);
    return WriteReply(reply);
  }
  ComPtr<IApiHandler> hold(handler);
  return hold->Execute(arg);
}
}  // namespace

char16_t* CallApiWith(GetApiFn getApi, const char16_t* apiName, const char16_t* argument) {
  std::string reply;
  try {
    reply = Run(getApi, apiName, argument);
  } catch (const std::exception& e) {
    text::Json r = NewReply();
    r["errMsg"] = e.what();
    reply = WriteReply(r);
  } catch (...) {
    reply = WriteReply(NewReply());
  }
  char16_t* out = CopyOut(text::Utf8ToUtf16(reply));
  // Never null: when memory is short, hand out a static reply rather than crash the host.
  return out ? out : kOutOfMemoryReply;
}

void FreeApiString(char16_t* text) {
  // The static out-of-memory reply is handed out by CallApiWith but was never allocated, so it
  // must not reach delete[].
  if (!text || text == kOutOfMemoryReply) return;
  delete[] text;
}

}  // namespace mvgb::module
