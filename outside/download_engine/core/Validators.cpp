#include "Validators.h"

#include <curl/curl.h>

#include "PartialFile.h"

namespace mvgb::download {

bool IsStrongETag(const std::string& etag) { return !etag.empty() && etag.rfind("W/", 0) != 0; }

std::string StrongLastModified(const std::string& lastModified, const std::string& date) {
  if (lastModified.empty() || date.empty()) return {};
  const time_t modified = curl_getdate(lastModified.c_str(), nullptr);
  const time_t answered = curl_getdate(date.c_str(), nullptr);
  if (modified < 0 || answered < 0 || answered - modified < 1) return {};
  return lastModified;
}

std::string IfRangeValidator(const TProgressInfo& info) {
  if (IsStrongETag(info.ETag)) return info.ETag;
  return info.ETag.empty() ? info.LastModified : std::string();
}

bool SameVersion(const TProgressInfo& info, const std::string& etag, const std::string& lastModified) {
  const std::string stored = IfRangeValidator(info);
  if (stored.empty()) return false;
  if (!etag.empty() && etag != info.ETag) return false;
  if (!lastModified.empty() && !info.LastModified.empty() && lastModified != info.LastModified) return false;
  return IsStrongETag(info.ETag) ? etag == info.ETag : lastModified == info.LastModified;
}

}  // namespace mvgb::download
