/*
 * Reads members of a loosely typed account reply. ParseReply converts the 8-bit body to UTF-8 and
 * keeps its first JSON value. The readers turn whatever type a member has into a bool, integer or
 * text, and answer false, 0 or empty when the member is missing or the reply is not an object.
 */
#include "account/AccountReply.h"

#include <cmath>
#include <limits>

#include "platform/Ansi.h"

namespace mvgb::account {

namespace {

const text::Json* Member(const text::Json& reply, const char* name) {
  if (!reply.is_object()) return nullptr;
  auto it = reply.find(name);
  return it == reply.end() ? nullptr : &*it;
}

// Examples: "+42" gives 42, "-7" gives -7, and "", "-", "12a" and any value past the int64 maximum
// all give 0.
int64_t DecimalText(const std::string& s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return 0;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    // Stops before value * 10 + digit would pass the int64 maximum, so "-9223372036854775808" also
    // gives 0.
    if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

int64_t FromDouble(double d) {
  if (std::isnan(d)) return 0;
  // Truncates toward zero: -3.7 gives -3 and 2.9 gives 2.
  d = std::trunc(d);
  // Out-of-range numbers stop at the ends of the 64-bit range instead of overflowing.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

}  // namespace

std::optional<text::Json> ParseReply(std::string_view ansiBody) {
  return text::ParseFirstJsonValue(os::AnsiToUtf8(ansiBody));
}

bool HasMember(const text::Json& reply, const char* name) { return Member(reply, name) != nullptr; }

bool ReadBool(const text::Json& reply, const char* name) {
  const text::Json* m = Member(reply, name);
  if (!m || m->is_null()) return false;
  if (m->is_boolean()) return m->get<bool>();
  if (m->is_number_float()) return m->get<double>() != 0.0;
  if (m->is_number_unsigned()) return m->get<uint64_t>() != 0;
  if (m->is_number_integer()) return m->get<int64_t>() != 0;
  // Any non-empty string is true, including "0" and "false".
  if (m->is_string()) return !m->get_ref<const std::string&>().empty();
  return true;  // objects and arrays
}

int64_t ReadInt(const text::Json& reply, const char* name) {
  const text::Json* m = Member(reply, name);
  if (!m) return 0;
  if (m->is_boolean()) return m->get<bool>() ? 1 : 0;
  if (m->is_number_unsigned()) return static_cast<int64_t>(m->get<uint64_t>());
  if (m->is_number_integer()) return m->get<int64_t>();
  if (m->is_number_float()) return FromDouble(m->get<double>());
  if (m->is_string()) return DecimalText(m->get_ref<const std::string&>());
  return 0;
}

std::string ReadText(const text::Json& reply, const char* name) {
  const text::Json* m = Member(reply, name);
  if (!m || m->is_null()) return {};
  if (m->is_string()) return m->get<std::string>();
  // Non-string members come back as compact JSON text: 5 gives "5", and an object gives its JSON
  // text.
  return text::WriteCompact(*m);
}

}  // namespace mvgb::account
