#pragma once
// The browser's remote debugging protocol, as far as a test drives pages with it: the list of
// pages and script evaluated in one of them (clicks, form input, reading the text shown).
#include <optional>
#include <string>
#include <vector>

#include "text/Json.h"

namespace mvgb::test {

struct TDevToolsPage {
  std::string Id;
  std::string Url;
  std::string Title;
  std::string SocketPath;  // "/devtools/page/<id>"
};

class TDevTools {
 public:
  explicit TDevTools(int port) : FPort(port) {}
  /// The pages the browser shows now (empty when it does not answer).
  std::vector<TDevToolsPage> Pages() const;
  /// The first page whose address contains `part`.
  std::optional<TDevToolsPage> FindPage(const std::string& part) const;
  /// Evaluates `expression` in the page (a promise is awaited) and returns its value; nullopt
  /// when the page cannot be reached or the script threw.
  std::optional<text::Json> Evaluate(const TDevToolsPage& page, const std::string& expression) const;

 private:
  int FPort;
};

}  // namespace mvgb::test
