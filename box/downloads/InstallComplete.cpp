#include "downloads/InstallComplete.h"

namespace mvgb::box {

bool InstallSucceeded(const text::Json& result) { return result.is_object() && text::JsonBool(result, "result"); }

std::optional<text::Json> GameRecordOf(const text::Json& result, int64_t createTime) {
  if (!InstallSucceeded(result)) return std::nullopt;
  const auto ret = result.find("ret");
  if (ret == result.end() || !ret->is_object()) return std::nullopt;
  text::Json record = text::Json::object();
  record["type"] = "ExeGame";
  record["createTime"] = createTime;
  for (const auto& [key, value] : ret->items())
    if (key != "type" && key != "createTime") record[key] = value;
  return record;
}

}  // namespace mvgb::box
