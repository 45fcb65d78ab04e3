/*
 * Splits cookie header text into entries and holds them in order, with a per-name index of their
 * positions. Merge blanks the oldest held entry of each incoming name and appends the new one, and
 * Text joins the entries that are not empty. MergeCookie builds a list from the current text,
 * merges, and returns the new text.
 */
#include "http/CookieMerge.h"

#include "text/Utf.h"

namespace mvgb::http {

namespace {

// Every byte up to and including space counts as blank, control bytes included; bytes from 0x80 up
// do not, because of the unsigned cast.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// The name is the text before the first '=', lower-cased: "SID=1;" gives "sid".
std::string NameOf(std::string_view entry) {
  return text::AsciiLower(entry.substr(0, entry.find('=')));
}

}  // namespace

std::vector<std::string> SplitCookieEntries(std::string_view text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  while (i < n) {
    std::string token;
    if (text[i] == '"') {
      // A quoted token runs to its closing quote; a doubled quote stands for one quote.
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            token += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token += text[i++];
      }
    } else {
      while (i < n && text[i] != ';' && !IsBlank(text[i])) token += text[i++];
    }
    tokens.push_back(token);
    while (i < n && IsBlank(text[i])) ++i;
    // Only one ';' is consumed per step, so ";;" yields an empty token, which the '=' filter below
    // drops.
    if (i < n && text[i] == ';') {
      ++i;
      while (i < n && IsBlank(text[i])) ++i;
    }
  }
  std::vector<std::string> entries;
  for (const auto& token : tokens) {
    // "A=2" becomes "A=2;" and "path=/" becomes "path=/;", while a bare "Secure" has no '=' and is
    // dropped.
    std::string entry = Trim(token + ";");
    if (entry.find('=') != std::string::npos) entries.push_back(std::move(entry));
  }
  return entries;
}

TCookieList::TCookieList(std::string_view text) {
  for (auto& entry : SplitCookieEntries(text)) Append(std::move(entry));
}

void TCookieList::Append(std::string entry) {
  // The position is taken before the push, so it equals the new entry's index.
  FByName[NameOf(entry)].At.push_back(FEntries.size());
  FEntries.push_back(std::move(entry));
}

bool TCookieList::Merge(std::string_view received) {
  std::vector<std::string> incoming = SplitCookieEntries(received);
  for (auto& entry : incoming) {
    auto it = FByName.find(NameOf(entry));
    // Oldest only moves forward, so each replacement costs constant time. Entries appended earlier
    // in the same Merge count too: with "A=0;" held, receiving "A=1; A=2" blanks A=0, then A=1,
    // and leaves "A=2; ".
    if (it != FByName.end() && it->second.Oldest < it->second.At.size()) {
      FEntries[it->second.At[it->second.Oldest++]].clear();
    }
    Append(std::move(entry));
  }
  return !incoming.empty();
}

std::string TCookieList::Text() const {
  size_t length = 0;
  // The length is summed first so that the text is allocated once.
  for (const auto& entry : FEntries) length += entry.empty() ? 0 : entry.size() + 1;
  std::string text;
  text.reserve(length);
  for (const auto& entry : FEntries) {
    if (entry.empty()) continue;  // replaced (a held entry always contains '=')
    text += entry;
    text += ' ';
  }
  return text;
}

std::string MergeCookie(std::string_view current, std::string_view received) {
  TCookieList list(current);
  // With no incoming entry, the current text is returned exactly as given, not rebuilt.
  if (!list.Merge(received)) return std::string(current);
  return list.Text();
}

}  // namespace mvgb::http
