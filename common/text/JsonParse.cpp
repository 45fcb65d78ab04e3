// The one parse entry for JSON text: a depth limit, and a value built without copying.
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/Json.h"

namespace mvgb::text {

namespace {

using TMembers = std::vector<std::pair<std::string, Json>>;

/// The object of the gathered members, each moved into its place. A key given twice keeps its
/// first place and its last value, as nlohmann's own builder has it.
Json MakeObject(TMembers& members) {
  std::vector<bool> repeated(members.size(), false);
  if (members.size() > 1) {
    std::unordered_map<std::string_view, size_t> first;
    first.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      const auto [place, added] = first.try_emplace(members[i].first, i);
      if (added) continue;
      members[place->second].second = std::move(members[i].second);
      repeated[i] = true;
    }
  }
  Json object = Json::object();
  // Room for every member first: the member list never grows after this, so it never moves (or
  // copies) what it holds.
  Json::object_t& map = object.get_ref<Json::object_t&>();
  map.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i)
    if (!repeated[i]) map.Container::emplace_back(std::move(members[i].first), std::move(members[i].second));
  return object;
}

/// Builds the parsed value level by level. nlohmann's own builder puts each member into its
/// object as soon as its key is read; the object's member list then grows, and growing copies
/// the members already there with everything below them, because an ordered member's key is
/// const and the member cannot be moved. A deep value followed by one more member recursed once
/// per level and overflowed the stack. Here an object's members are gathered in a list whose
/// elements do move, and the object is made once, at its end.
class TJsonBuilder final : public Json::json_sax_t {
 public:
  Json TakeRoot() { return std::move(FRoot); }

  bool null() override { return Add(Json(nullptr)); }
  bool boolean(bool value) override { return Add(Json(value)); }
  bool number_integer(Json::number_integer_t value) override { return Add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) override { return Add(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) override { return Add(Json(value)); }
  bool string(Json::string_t& value) override { return Add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) override { return Add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return Open(true); }
  bool key(Json::string_t& name) override {
    FLevels.back().key = std::move(name);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct TLevel {
    bool object = false;
    Json array;        // an array's elements so far
    TMembers members;  // an object's members so far
    std::string key;   // the key whose value comes next
  };

  bool Open(bool object) {
    // Refusing here ends the parse at once: the rest of the text is not read.
    if (FLevels.size() >= static_cast<size_t>(kMaxJsonDepth)) return false;
    TLevel level;
    level.object = object;
    if (!object) level.array = Json::array();
    FLevels.push_back(std::move(level));
    return true;
  }

  bool Close() {
    TLevel level = std::move(FLevels.back());
    FLevels.pop_back();
    return Add(level.object ? MakeObject(level.members) : std::move(level.array));
  }

  bool Add(Json&& value) {
    if (FLevels.empty()) {
      FRoot = std::move(value);
      return true;
    }
    TLevel& top = FLevels.back();
    if (top.object)
      top.members.emplace_back(std::move(top.key), std::move(value));
    else
      top.array.get_ref<Json::array_t&>().push_back(std::move(value));
    return true;
  }

  std::vector<TLevel> FLevels;
  Json FRoot;
};

}  // namespace

std::optional<Json> ParseJson(std::string_view text) noexcept {
  try {
    TJsonBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return builder.TakeRoot();
  } catch (...) {
    return std::nullopt;  // out of memory
  }
}

}  // namespace mvgb::text
