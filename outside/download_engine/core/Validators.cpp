/*
 * Decides from ETag and Last-Modified values whether stored progress may be continued.
 * IsFieldValue screens out values that could not be sent back in a header. IfRangeValidator picks
 * the one value the record sends, and SameVersion and OtherVersion compare an answer's validators
 * with the record.
 */
#include "Validators.h"

#include <curl/curl.h>

#include <algorithm>

#include "PartialFile.h"

namespace mvgb::download {

namespace {
// A value that can be sent back in a header line: a control character (a CR or LF above all)
// would end the line or add another one.
bool IsFieldValue(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}
}  // namespace

bool IsStrongETag(const std::string& etag) {
  return !etag.empty() && etag.rfind("W/", 0) != 0 && IsFieldValue(etag);
}

std::string StrongLastModified(const std::string& lastModified, const std::string& date) {
  if (lastModified.empty() || date.empty() || !IsFieldValue(lastModified)) return {};
  const time_t modified = curl_getdate(lastModified.c_str(), nullptr);
  const time_t answered = curl_getdate(date.c_str(), nullptr);
  // curl_getdate gives -1 for an unreadable date. With Last-Modified 10:00:00, a Date of 10:00:00
  // is refused and a Date of 10:00:01 keeps it.
  if (modified < 0 || answered < 0 || answered - modified < 1) return {};
  return lastModified;
}

std::string IfRangeValidator(const TProgressInfo& info) {
  if (IsStrongETag(info.ETag)) return info.ETag;
  return info.ETag.empty() && IsFieldValue(info.LastModified) ? info.LastModified : std::string();
}

bool SameVersion(const TProgressInfo& info, const std::string& etag, const std::string& lastModified) {
  const std::string stored = IfRangeValidator(info);
  if (stored.empty()) return false;
  if (!etag.empty() && etag != info.ETag) return false;
  if (!lastModified.empty() && !info.LastModified.empty() && lastModified != info.LastModified) return false;
  // When a strong ETag is stored, an answer without an ETag fails here even if its date matches.
  return IsStrongETag(info.ETag) ? etag == info.ETag : lastModified == info.LastModified;
}

bool OtherVersion(const TProgressInfo& info, const std::string& etag, const std::string& lastModified) {
  // A change is reported only on a real conflict. An answer that leaves out a validator shows
  // neither version, so this and SameVersion can both be false.
  if (!etag.empty() && !info.ETag.empty() && etag != info.ETag) return true;
  return !lastModified.empty() && !info.LastModified.empty() && lastModified != info.LastModified;
}

}  // namespace mvgb::download
