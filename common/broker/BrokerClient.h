#pragma once
// The one client of the automation broker "MvGameBox.Manager" for the box and other callers.
// Every call creates a new broker object and releases it afterwards. CallBroker reports a
// failure as a value (for the one call site that shows it); everything else swallows failures:
// a missing or unregistered broker means nothing is written, started or read.
#include <cstdint>
#include <optional>
#include <string>

#include "text/Json.h"

namespace mvgb::broker {

inline constexpr const char* kBrokerProgId = "MvGameBox.Manager";

/// The outcome of one broker call: `ok` with the reply text, or the failure's message.
struct TBrokerResult {
  bool ok = false;
  std::string reply;  // JSON text of the broker's reply when ok
  std::string error;  // what failed (creation or the call) when not ok
};

/// Creates a broker, calls "Call" with the api name and argument text, releases the broker.
TBrokerResult CallBroker(const std::string& apiName, const std::string& args);
/// The same, with every failure swallowed: the reply text, or empty text.
std::string TryCallBroker(const std::string& apiName, const std::string& args) noexcept;

// The commands, failures swallowed.
/// "Database.QueryTable": the table's record objects (the reply's "ret.array"); empty on failure.
text::Json QueryTable(const std::string& table) noexcept;
/// The stored record of `table` whose "id" is `id` (a number or its decimal text); none when no
/// record has it or the broker cannot be asked.
std::optional<text::Json> FindItem(const std::string& table, const std::string& id) noexcept;
/// "Database.UpdateItem" with a record carrying "type" and "id"; whether it was stored.
bool UpdateItem(const text::Json& record) noexcept;
/// "Database.DeleteItem"; whether a record was removed.
bool DeleteItem(const std::string& type, int64_t id) noexcept;
/// "App.DbChanged": game records changed.
void DbChanged() noexcept;
/// "System.Registry.WriteInteger" / "WriteString": `key` is the full path, root name first.
bool WriteRegistryInteger(const std::string& key, const std::string& name, int32_t value) noexcept;
bool WriteRegistryString(const std::string& key, const std::string& name, const std::string& value) noexcept;
/// "System.ShellExecute" of a record (a game record with "fullFileName", "parameters",
/// "workDirectory"): "verb" "open" and "file" are set from its "fullFileName" when it has no
/// "file". Whether the program was started.
bool ShellExecute(const text::Json& record) noexcept;
/// The same, giving the id of the started process (0 when the reply names none); nullopt when
/// nothing was started.
std::optional<int64_t> ShellExecuteProcess(const text::Json& record) noexcept;
/// The process id a "System.ShellExecute" reply names, or 0.
int64_t StartedProcessId(const std::string& reply) noexcept;
/// "Database.GetMiscValue": the text stored under the key; nullopt when none is (or on failure).
std::optional<std::string> GetMiscValue(const std::string& key) noexcept;
/// "Database.SetMiscValue": stores the text under the key; whether it was stored.
bool SetMiscValue(const std::string& key, const std::string& value) noexcept;

/// "result" of a reply text (false for empty or malformed text).
bool ReplySucceeded(const std::string& reply);

}  // namespace mvgb::broker
