/*
 * Recognises and decodes mvgb links and registers the program as their handler.
 * RegisterProtocolAhead may start the registry write on a worker thread and leave its future in
 * Ahead. The next RegisterProtocol takes that future under AheadLock and waits on it instead of
 * writing again. ContentServerBase reads the deployment settings once and gives the fallback
 * address that Parse uses.
 */
#include "links/BoxUrlProtocal.h"

#include <QStringList>
#include <future>
#include <mutex>

#include "deploy/DeploySettings.h"
#include "platform/Ansi.h"
#include "platform/Debug.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shell/ProductFolders.h"
#include "text/Base64.h"

namespace mvgb::box {
namespace {

constexpr std::string_view kScheme = "mvgb://";
constexpr const char* kCommandKey = "mvgb\\Shell\\Open\\Command";

std::mutex AheadLock;
std::future<void> Ahead;  // a registration started ahead and not yet waited for

void WriteRegistration() {
  // Both the executable path and the %1 placeholder are quoted, so paths and links containing
  // spaces each arrive as one argument.
  const std::string command = "\"" + os::ExecutablePath() + "\" \"%1\"";
  if (!os::Registry(os::RegistryRoot::ClassesRoot).WriteString(kCommandKey, "", command))
    os::OutputDebugString("RegisterProtocol: the mvgb link handler could not be written");
}

}  // namespace

bool TBoxUrlProtocal::HasScheme(std::string_view text) {
  if (text.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

bool TBoxUrlProtocal::HasScheme(const QString& text) {
  // Only the prefix is turned into a narrow string, so a long link is not converted as a whole.
  return HasScheme(text.left(static_cast<qsizetype>(kScheme.size())).toStdString());
}

bool TBoxUrlProtocal::Parse(const QString& link, TBoxUrlInfo& info) {
  // A link must carry at least one character after the seven-character prefix.
  if (link.size() < 8 || !HasScheme(link)) return false;
  QString payload = link;
  if (payload.endsWith('/')) payload.chop(1);
  payload.remove(0, static_cast<qsizetype>(kScheme.size()));
  // Base64 has only ASCII characters: anything else is skipped by the decoder like any stray sign.
  const std::string bytes = text::Base64Decode(payload.toLatin1().toStdString());
  // The decoded bytes are ANSI code-page text and are converted to UTF-8 before splitting; a name
  // containing '|' changes the field count from three, and the link is refused.
  const QStringList fields = QString::fromStdString(os::AnsiToUtf8(bytes)).split('|');
  if (fields.size() != 3) return false;
  bool number = false;
  const int32_t id = fields[0].toInt(&number, 10);
  // A non-numeric id keeps the link but sets Id to 0; for example "abc|Name|" gives Id 0 and the
  // download page for id 0.
  info.Id = number ? id : 0;
  info.Name = fields[1];
  info.Url = fields[2];
  if (info.Url.isEmpty()) info.Url = QStringLiteral("%1/down.asp?id=%2").arg(ContentServerBase()).arg(info.Id);
  return true;
}

void TBoxUrlProtocal::RegisterProtocol() {
  std::future<void> ahead;
  {
    const std::lock_guard lock(AheadLock);
    ahead = std::move(Ahead);
  }
  // A pending ahead registration is waited for and counts as this call's write; moving it out
  // leaves Ahead empty, so a later call writes again.
  if (ahead.valid()) {
    ahead.get();
    return;
  }
  WriteRegistration();
}

void TBoxUrlProtocal::RegisterProtocolAhead() {
  const std::lock_guard lock(AheadLock);
  if (Ahead.valid()) return;
  try {
    // std::async with launch::async throws system_error when no thread can be started, and Ahead
    // then stays empty.
    Ahead = std::async(std::launch::async, &WriteRegistration);
  } catch (const std::system_error&) {
    // No thread for it: RegisterProtocol writes it in place.
  }
}

QString TBoxUrlProtocal::ContentServerBase() {
  static std::once_flag once;
  static QString base;
  std::call_once(once, [] {
    // Trailing slashes are trimmed so the "/down.asp" part that Parse adds leaves exactly one
    // separator.
    base = QString::fromStdString(deploy::LoadDeploySettings(ProgramDir()).contentServer);
    while (base.endsWith('/')) base.chop(1);
  });
  return base;
}

}  // namespace mvgb::box
