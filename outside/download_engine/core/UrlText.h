#pragma once
// Address and file-name rules shared by both download engines.
#include <string>
#include <string_view>

namespace mvgb::download {

/// Longest address either engine accepts, in bytes.
inline constexpr size_t kMaxUrlLength = 4096;

/// Checks an address given as UTF-8 and gives it back ready for libcurl: only http and https,
/// a host, no white space or control characters, at most kMaxUrlLength bytes. Non-ASCII bytes
/// are percent-encoded. Empty when the address is refused.
std::string NormalizeUrl(std::string_view url);

/// The server an address leads to: "scheme://host:port" (the port filled in from the scheme),
/// lower case; empty for an address libcurl cannot read.
std::string ServerOf(const std::string& url);

/// True for a plain file name: not empty, not "." or "..", no '/', '\\' or control characters,
/// at most 255 bytes.
bool IsPlainFileName(std::string_view name);

/// The file name a server gives in a Content-Disposition value ("filename*=UTF-8''..." preferred
/// over "filename=..."), reduced to its last path segment; empty when there is none or it is
/// not a plain name.
std::string FileNameFromContentDisposition(std::string_view value);

/// The last path segment of an address, percent-decoded (query and fragment ignored); empty
/// when the path ends with '/' or the segment is not a plain name.
std::string FileNameFromUrl(std::string_view url);

}  // namespace mvgb::download
