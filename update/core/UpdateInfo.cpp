/*
 * Parses the server's update description with pugixml into a TUpdateInfo, reading each field as
 * the text of the root's child of that name. The numeric and boolean fields are converted with
 * ReadDecimal and ReadBoolean, which share ParseInt32 and Trim.
 */
#include "UpdateInfo.h"

#include <charconv>
#include <pugixml.hpp>

namespace mvgb::update {

namespace {

// Only space, tab, CR and LF count as white space.
std::string_view Trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool ParseInt32(std::string_view text, int32_t* value) {
  text = Trim(text);
  // std::from_chars accepts a leading '-' but not '+', so '+' is dropped here: " +42 " reads 42.
  // "12a" fails because end stops before the text's end, and "2147483648" fails as out of range.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, 10);
  return ec == std::errc() && end == text.data() + text.size();
}

// Only a is lowered, so b must already be lower case, as the literals passed in are.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

int32_t ReadDecimal(std::string_view text) {
  int32_t value = 0;
  return ParseInt32(text, &value) ? value : 0;
}

bool ReadBoolean(std::string_view text) {
  text = Trim(text);
  if (EqualsNoCase(text, "true")) return true;
  if (EqualsNoCase(text, "false")) return false;
  int32_t value = 0;
  // "TRUE" is true, "0" false, "7" true, "yes" false.
  return ParseInt32(text, &value) && value != 0;
}

bool ParseUpdateXml(std::string_view body, TUpdateInfo* info) {
  pugi::xml_document doc;
  // The encoding is the one the document declares (UTF-8 by default); texts are kept as UTF-8.
  const pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default,
                                                        pugi::encoding_auto);
  if (!parsed) return false;
  const pugi::xml_node root = doc.document_element();
  if (!root) return false;
  // A missing element's text reads as an empty string, so its field stays empty or reads as 0 or
  // false.
  const auto field = [&root](const char* name) { return std::string(root.child(name).text().get()); };
  TUpdateInfo read;
  read.Version = field("Version");
  read.VersionNum = ReadDecimal(field("VersionNum"));
  read.Url = field("Url");
  read.Desc = field("Desc");
  read.DocName = field("DocName");
  read.Arguments = field("Arguments");
  read.ForceUp = ReadBoolean(field("ForceUp"));
  read.Sha256 = field("Sha256");
  read.Signature = field("Signature");
  *info = std::move(read);
  return true;
}

}  // namespace mvgb::update
