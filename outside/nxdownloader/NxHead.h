#pragma once
// Resolving an address before a download: where it leads after redirections and which file
// name the server gives it.
#include <string>

namespace mvgb::download {

struct THeadResult {
  std::string FinalUrl;
  std::string FileName;  // Content-Disposition, else the last path segment; may be empty
};

/// Asks the server with HEAD (and, when a server refuses HEAD, with a GET that stops after the
/// headers), following redirections between http and https addresses only. False when the
/// address is refused, the server cannot be reached or answers with an error status.
bool ResolveAddress(const std::string& url, THeadResult* result);

}  // namespace mvgb::download
