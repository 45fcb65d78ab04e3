#include "Commands.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "DatabaseBinding.h"
#include "module/ModuleApi.h"
#include "module/ModuleBinding.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "text/Utf.h"

namespace mvgb::broker {

using module::NewReply;
using module::WriteReply;
using text::Json;

namespace {
std::string Result(bool ok) {
  Json r = NewReply();
  r["result"] = ok;
  return WriteReply(r);
}

std::optional<Json> ParseObject(const std::string& args) {
  auto parsed = text::ParseJson(args);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

// "key" (root name first), "name" and "value" of a registry write; other members are ignored.
struct TRegistryWrite {
  os::RegistryRoot root;
  std::string key;
  std::string name;
};
std::optional<TRegistryWrite> RegistryTarget(const Json& args) {
  const auto key = args.find("key");
  if (key == args.end() || !key->is_string() || key->get<std::string>().empty()) return std::nullopt;
  auto [root, relative] = os::SplitRegistryPath(key->get<std::string>());
  return TRegistryWrite{root, relative, text::JsonString(args, "name")};
}

std::string WriteInteger(const std::string& args) {
  const auto parsed = ParseObject(args);
  if (!parsed) return Result(false);
  const auto target = RegistryTarget(*parsed);
  const auto value = parsed->find("value");
  if (!target || value == parsed->end() || !value->is_number_integer()) return Result(false);
  // A 32-bit number value: signed, or the unsigned range written as its bit pattern.
  if (value->is_number_unsigned() && value->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
    return Result(false);
  const int64_t number = value->is_number_unsigned() ? static_cast<int64_t>(value->get<uint64_t>())
                                                     : value->get<int64_t>();
  if (number < std::numeric_limits<int32_t>::min()) return Result(false);
  const auto bits = static_cast<int32_t>(static_cast<uint32_t>(number));
  return Result(os::Registry(target->root).WriteInteger(target->key, target->name, bits));
}

std::string WriteString(const std::string& args) {
  const auto parsed = ParseObject(args);
  if (!parsed) return Result(false);
  const auto target = RegistryTarget(*parsed);
  const auto value = parsed->find("value");
  if (!target || value == parsed->end() || !value->is_string()) return Result(false);
  return Result(os::Registry(target->root).WriteString(target->key, target->name, value->get<std::string>()));
}

// Starts the record's "file" by the program-start rule, with its "parameters" (one command-line
// text) and in its "workDirectory" when the record carries them.
std::string ShellExecute(const std::string& args) {
  const auto parsed = ParseObject(args);
  if (!parsed) return Result(false);
  const std::string verb = text::JsonString(*parsed, "verb");
  const std::string file = text::JsonString(*parsed, "file");
  if (file.empty() || !(verb.empty() || text::SameTextIgnoringCase(verb, "open"))) return Result(false);
  const std::vector<std::string> arguments = os::SplitCommandLine(text::JsonString(*parsed, "parameters"));
  const std::string workDirectory = text::JsonString(*parsed, "workDirectory");
  const std::optional<os::Process> started = os::StartProgram(file, arguments, workDirectory);
  Json r = NewReply();
  r["result"] = started.has_value();
  // The started process, for a caller that watches how long it runs (the handle is dropped here
  // and the process reaped when it ends).
  if (started) r["pid"] = static_cast<int64_t>(started->Pid());
  return WriteReply(r);
}

// The database commands answer "result" as the database did, and its whole reply as "ret".
template <class F>
std::string WithDatabase(F&& operation) {
  const ComPtr<IMvDatabaseManager> manager = TDatabaseBinding::NewManager();
  if (!manager) {
    Json r = NewReply();
    module::SetError(r, module::ERR_DB_NOT_CONNECTED);
    return WriteReply(r);
  }
  BStrHolder reply;
  if (operation(manager.Get(), reply.Out()) != 0) return Result(false);
  auto ret = text::ParseJson(reply.Utf8());
  if (!ret || !ret->is_object()) return Result(false);
  Json r = NewReply();
  r["result"] = text::JsonBool(*ret, "result");
  r["ret"] = std::move(*ret);
  return WriteReply(r);
}

std::string QueryTable(const std::string& args) {
  BStrHolder table(BStrFromUtf8(args));
  return WithDatabase([&](IMvDatabaseManager* m, BStr* out) { return m->QueryTable(table.Get(), out); });
}

std::string UpdateItem(const std::string& args) {
  BStrHolder item(BStrFromUtf8(args));
  return WithDatabase([&](IMvDatabaseManager* m, BStr* out) { return m->UpdateItem(item.Get(), out); });
}

// The free key/value pairs beside the record tables: the bare key (not JSON) to read; an object
// with "key" and "value" (text) to write.
std::string GetMiscValue(const std::string& args) {
  BStrHolder key(BStrFromUtf8(args));
  return WithDatabase([&](IMvDatabaseManager* m, BStr* out) { return m->GetMiscValue(key.Get(), out); });
}

std::string SetMiscValue(const std::string& args) {
  const auto parsed = ParseObject(args);
  if (!parsed) return Result(false);
  const auto value = parsed->find("value");
  if (text::JsonString(*parsed, "key").empty() || value == parsed->end() || !value->is_string()) return Result(false);
  BStrHolder key(BStrFromUtf8(text::JsonString(*parsed, "key")));
  BStrHolder text(BStrFromUtf8(value->get<std::string>()));
  return WithDatabase([&](IMvDatabaseManager* m, BStr* out) { return m->SetMiscValue(key.Get(), text.Get(), out); });
}

std::string DeleteItem(const std::string& args) {
  BStrHolder item(BStrFromUtf8(args));
  return WithDatabase([&](IMvDatabaseManager* m, BStr* out) { return m->DeleteItem(item.Get(), out); });
}

// Game records changed: the core module beside the broker asks a running box to refresh its
// home page. Neither the module nor the box has to be there. The request is handed over on a
// thread of its own and the command answers at once: the box itself calls this from the thread
// that owns its window, and a send to that window from inside the call could never be handled.
std::string DbChanged(const std::string&) {
  const std::string folder = os::ModuleDirOf(reinterpret_cast<const void*>(&DbChanged));
  try {
    std::thread([folder] {
      try {
        const module::TModuleBinding core(folder, "MvCore");
        core.CallApi("DbChanged", "");
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
    return Result(false);  // no thread could be started
  }
  return Result(true);
}

struct TCommand {
  const char* name;
  std::string (*run)(const std::string& args);
};
constexpr TCommand kCommands[] = {
    {"System.Registry.WriteInteger", &WriteInteger},
    {"System.Registry.WriteString", &WriteString},
    {"System.ShellExecute", &ShellExecute},
    {"Database.QueryTable", &QueryTable},
    {"Database.UpdateItem", &UpdateItem},
    {"Database.DeleteItem", &DeleteItem},
    {"Database.GetMiscValue", &GetMiscValue},
    {"Database.SetMiscValue", &SetMiscValue},
    {"App.DbChanged", &DbChanged},
};
}  // namespace

std::string RunCommand(const std::string& apiName, const std::string& args) {
  for (const TCommand& command : kCommands)
    if (text::SameTextIgnoringCase(apiName, command.name)) return command.run(args);
  Json r = NewReply();
  module::SetError(r, module::ERR_INVALID_API_NAME);
  return WriteReply(r);
}

}  // namespace mvgb::broker
