/*
 * Wraps every broker command around one automation call. CallBroker creates the object by its
 * ProgId and invokes its method "Call" with the command name and argument text as BSTRs. It
 * releases the object when the smart pointer goes out of scope, and turns each failure into an
 * error message. TryCallBroker flattens that result to the reply text or empty text. The command
 * helpers build a JSON argument, call through TryCallBroker, and read "result" and "ret" from the
 * reply. Catch-all handlers keep every noexcept helper from throwing.
 */
#include "broker/BrokerClient.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Automation.h"
#include "platform/BStr.h"

namespace mvgb::broker {

// The result starts as not ok, so every early return reports a failure.
TBrokerResult CallBroker(const std::string& apiName, const std::string& args) {
  TBrokerResult result;
  try {
    const ComPtr<os::IAutomationObject> broker = os::CreateOleObject(kBrokerProgId);
    if (!broker) {
      result.error = std::string("无法创建对象 \"") + kBrokerProgId + "\"：组件未注册或无法加载";
      return result;
    }
    // The holders keep the BSTRs alive until Invoke returns.
    BStrHolder method(BStrFromUtf8("Call"));
    BStrHolder name(BStrFromUtf8(apiName));
    BStrHolder argument(BStrFromUtf8(args));
    BStrHolder reply;
    const int32_t status = broker->Invoke(method.Get(), name.Get(), argument.Get(), reply.Out());
    // A non-zero status and a missing reply both count as failures; the status number goes into
    // the message.
    if (status != 0 || !reply.Get()) {
      result.error = "调用 \"" + apiName + "\" 失败（错误 " + std::to_string(status) + "）";
      return result;
    }
    result.ok = true;
    result.reply = reply.Utf8();
  } catch (const std::exception& e) {
    // Exceptions from object creation or text conversion become the error text instead of
    // escaping.
    result.error = e.what();
  } catch (...) {
    result.error = "调用 \"" + apiName + "\" 失败";
  }
  return result;
}

std::string TryCallBroker(const std::string& apiName, const std::string& args) noexcept {
  try {
    TBrokerResult result = CallBroker(apiName, args);
    // The error message is dropped, so a failed call cannot be told from an empty reply.
    return result.ok ? std::move(result.reply) : std::string();
  } catch (...) {
    return {};
  }
}

bool ReplySucceeded(const std::string& reply) {
  const auto parsed = text::ParseJson(reply);
  // Empty or malformed text does not parse, so it gives false.
  return parsed && text::JsonBool(*parsed, "result");
}

namespace {
// Runs a command whose argument is a JSON object; false on any failure.
bool CallWithObject(const std::string& apiName, const text::Json& args) noexcept {
  try {
    // A failed call yields empty text, and ReplySucceeded turns that into false.
    return ReplySucceeded(TryCallBroker(apiName, text::WriteCompact(args)));
  } catch (...) {
    return false;
  }
}
}  // namespace

namespace {

// A string id is used as it is and an integer as its decimal text, so 42 and "42" both match "42".
// Any other id gives empty text.
std::string IdText(const text::Json& record) {
  const auto id = record.find("id");
  if (id == record.end()) return {};
  if (id->is_string()) return id->get<std::string>();
  if (id->is_number_integer()) return std::to_string(id->get<int64_t>());
  return {};
}

}  // namespace

std::optional<text::Json> FindItem(const std::string& table, const std::string& id) noexcept {
  try {
    // Empty text would match every record without a usable id, so an empty id is refused first.
    if (id.empty()) return std::nullopt;
    // The first object record with a matching id is moved out; records that are not objects are
    // skipped.
    for (text::Json& record : QueryTable(table))
      if (record.is_object() && IdText(record) == id) return std::move(record);
  } catch (...) {
  }
  return std::nullopt;
}

text::Json QueryTable(const std::string& table) noexcept {
  try {
    // The table name is sent as plain text, not as JSON.
    auto reply = text::ParseJson(TryCallBroker("Database.QueryTable", table));
    if (reply && reply->is_object()) {
      const auto ret = reply->find("ret");
      if (ret != reply->end() && ret->is_object()) {
        const auto array = ret->find("array");
        // A missing or mistyped level anywhere in "ret.array" falls through to the empty array.
        if (array != ret->end() && array->is_array()) return std::move(*array);
      }
    }
  } catch (...) {
  }
  return text::Json::array();
}

bool UpdateItem(const text::Json& record) noexcept { return CallWithObject("Database.UpdateItem", record); }

bool DeleteItem(const std::string& type, int64_t id) noexcept {
  try {
    text::Json args = text::Json::object();
    args["type"] = type;
    args["id"] = id;
    return CallWithObject("Database.DeleteItem", args);
  } catch (...) {
    return false;
  }
}

// The reply is ignored, and a failure is silent.
void DbChanged() noexcept { TryCallBroker("App.DbChanged", ""); }

bool WriteRegistryInteger(const std::string& key, const std::string& name, int32_t value) noexcept {
  try {
    text::Json args = {{"key", key}, {"name", name}, {"value", value}};
    return CallWithObject("System.Registry.WriteInteger", args);
  } catch (...) {
    return false;
  }
}

bool WriteRegistryString(const std::string& key, const std::string& name, const std::string& value) noexcept {
  try {
    text::Json args = {{"key", key}, {"name", name}, {"value", value}};
    return CallWithObject("System.Registry.WriteString", args);
  } catch (...) {
    return false;
  }
}

bool ShellExecute(const text::Json& record) noexcept { return ShellExecuteProcess(record).has_value(); }

std::optional<int64_t> ShellExecuteProcess(const text::Json& record) noexcept {
  try {
    // A record that is not an object is replaced by an empty object, so "file" is then read from a
    // missing "fullFileName".
    text::Json args = record.is_object() ? record : text::Json::object();
    // A caller's own "verb" and "file" are kept; only missing ones are filled in.
    if (!args.contains("verb")) args["verb"] = "open";
    if (!args.contains("file")) args["file"] = text::JsonString(args, "fullFileName");
    const std::string reply = TryCallBroker("System.ShellExecute", text::WriteCompact(args));
    if (!ReplySucceeded(reply)) return std::nullopt;
    // A successful reply without "pid" gives 0 rather than nullopt, so the program still counts as
    // started.
    return StartedProcessId(reply);
  } catch (...) {
    return std::nullopt;
  }
}

int64_t StartedProcessId(const std::string& reply) noexcept {
  try {
    const auto parsed = text::ParseJson(reply);
    // Negative ids are clamped, so a "pid" of -5 gives 0.
    return parsed && parsed->is_object() ? std::max<int64_t>(text::JsonInt(*parsed, "pid"), 0) : 0;
  } catch (...) {
    return 0;
  }
}

std::optional<std::string> GetMiscValue(const std::string& key) noexcept {
  try {
    const auto reply = text::ParseJson(TryCallBroker("Database.GetMiscValue", key));
    // The value is accepted only when "result" is true and "ret.value" is a string; a stored
    // number gives nullopt.
    if (!reply || !reply->is_object() || !text::JsonBool(*reply, "result")) return std::nullopt;
    const auto ret = reply->find("ret");
    if (ret == reply->end() || !ret->is_object()) return std::nullopt;
    const auto value = ret->find("value");
    if (value == ret->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  } catch (...) {
    return std::nullopt;
  }
}

bool SetMiscValue(const std::string& key, const std::string& value) noexcept {
  try {
    // The braced list builds the {"key","value"} object that CallWithObject serializes.
    return CallWithObject("Database.SetMiscValue", {{"key", key}, {"value", value}});
  } catch (...) {
    return false;
  }
}

}  // namespace mvgb::broker
