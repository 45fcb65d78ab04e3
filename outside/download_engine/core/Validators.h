#pragma once
// When the bytes of two answers may be joined into one file. Parts of a file are joined only
// when a strong validator shows that they come from the same version of it, following the
// HTTP rules for If-Range:
// - a strong ETag ("..."), compared byte for byte; a weak one (W/"...") never counts;
// - else, and only when the server gives no ETag at all, a Last-Modified date that is at least
//   one second older than the Date of the answer that carried it (the file cannot have changed
//   twice within that second). The progress record keeps a date only when it passed this test.
// A value with a control character is neither (it could not be sent back in If-Range).
// Without either the download starts over from byte 0.
#include <string>

namespace mvgb::download {

struct TProgressInfo;

bool IsStrongETag(const std::string& etag);
/// The date as the record may keep it: `lastModified` when it is strong by the answer's
/// `date`, else empty.
std::string StrongLastModified(const std::string& lastModified, const std::string& date);
/// The value for If-Range: the strong ETag, else the kept date (only without any ETag), else empty.
std::string IfRangeValidator(const TProgressInfo& info);
/// True when an answer with these validators is the version `info` describes: its strong
/// validator matched, and no validator the answer gives contradicts the record.
bool SameVersion(const TProgressInfo& info, const std::string& etag, const std::string& lastModified);
/// True when an answer's validators show another version than `info` describes: an ETag or a
/// Last-Modified that both sides give and that differ. Missing validators show nothing.
bool OtherVersion(const TProgressInfo& info, const std::string& etag, const std::string& lastModified);

}  // namespace mvgb::download
