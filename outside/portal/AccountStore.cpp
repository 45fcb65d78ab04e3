#include "AccountStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "account/Encoding.h"
#include "platform/Ansi.h"
#include "platform/SafeFile.h"
#include "text/Json.h"

namespace mvgb::portal {

namespace {
// The stored accounts; an empty set when there is no file yet, nullopt when the file cannot be
// read as an account set (it is then left alone rather than written over).
std::optional<text::Json> Load(const std::string& file) {
  std::string bytes;
  switch (os::ReadWholeFile(file, bytes)) {
    case os::ReadResult::Missing: return text::Json::object();
    case os::ReadResult::Failed: return std::nullopt;
    case os::ReadResult::Ok: break;
  }
  auto j = text::ParseJson(bytes);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}
bool Save(const std::string& file, const text::Json& accounts) {
  const std::string temp = file + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::string data = text::WriteIndentedAscii(accounts);
  const bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && fsync(fd) == 0;
  close(fd);
  return ok && std::rename(temp.c_str(), file.c_str()) == 0;
}
}  // namespace

TAccountStore::TAccountStore(std::string file) : FFile(std::move(file)) {}

bool TAccountStore::Register(const std::string& name, const std::string& password, std::string* reason) {
  if (name.size() < 3 || name.size() > 96 || password.size() < 6) {
    *reason = "用户名至少3个字符，密码至少6个字符。";
    return false;
  }
  // The box sends the name and hashes the password in the ANSI code page: text it cannot hold
  // could never sign in.
  if (os::AnsiToUtf8(os::Utf8ToAnsi(name)) != name || os::AnsiToUtf8(os::Utf8ToAnsi(password)) != password) {
    *reason = "用户名或密码含有无法使用的字符。";
    return false;
  }
  std::lock_guard lock(FLock);
  std::optional<text::Json> loaded = Load(FFile);
  if (!loaded) {
    *reason = "服务器的账号文件已损坏。";
    return false;
  }
  text::Json& accounts = *loaded;
  if (accounts.contains(name)) {
    *reason = "该用户名已被注册。";
    return false;
  }
  accounts[name] = account::Md5Hex(os::Utf8ToAnsi(password));
  if (!Save(FFile, accounts)) {
    *reason = "服务器无法保存账号。";
    return false;
  }
  return true;
}

std::optional<std::string> TAccountStore::Digest(const std::string& name) const {
  std::lock_guard lock(FLock);
  const std::optional<text::Json> accounts = Load(FFile);
  if (!accounts) return std::nullopt;
  auto it = accounts->find(name);
  if (it == accounts->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace mvgb::portal
