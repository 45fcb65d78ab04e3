/*
 * Prepares each module test with a fake account server and a freshly copied module that talks to
 * it, on a machine whose 20-byte serial the server also knows as a digest. A process-wide
 * CompletionLog records, under its mutex, each run of the login callback and the login state read
 * at that moment. SetUp clears the log and points it at this test's module. Tests wait by polling,
 * by comparing thread ids, or on the log's condition variable.
 */
#include "MvUserFixture.h"

#include <cstdlib>
#include <filesystem>

#include "account/Encoding.h"
#include "text/Utf.h"

namespace mvgb::test {

CompletionLog& Completions() {
  // The callback is a bare function pointer with no context, so a process-wide log like this is
  // the only state it can reach.
  static CompletionLog log;
  return log;
}

void OnLoginComplete() {
  CompletionLog& log = Completions();
  std::lock_guard lock(log.Lock);
  ++log.Count;
  // The value is -1 when no module's state reader is attached.
  log.StateSeen = log.State ? log.State() : -1;
  log.Changed.notify_all();
}

void MvUserTest::SetUp() {
  ASSERT_FALSE(FServer.Start().empty());
  M = std::make_unique<MvUserModule>(FServer.BaseUrl(), kSuffix);
  ASSERT_TRUE(M->Loaded());
  M->SetMachine(SerialField(), false);
  // The server checks the GUID of each login against the digest of the same padded field.
  FServer.MachineGuid = ExpectedGuid();
  CompletionLog& log = Completions();
  std::lock_guard lock(log.Lock);
  log.Count = 0;
  log.StateSeen = -1;
  log.State = M->GetLoginState;
}

bool MvUserTest::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::set<int> MvUserTest::Threads() {
  std::set<int> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(std::stoi(entry.path().filename().string()));
  return ids;
}

bool MvUserTest::WaitForWorkers(const std::set<int>& before, size_t staying, int timeoutMs) {
  return WaitUntil(
      [&] {
        size_t added = 0;
        // Only threads absent from before are counted, so threads that have already ended drop
        // out.
        for (const int id : Threads()) added += before.count(id) == 0;
        return added <= staying;
      },
      timeoutMs);
}

bool MvUserTest::WaitForCompletions(int count, int timeoutMs) {
  CompletionLog& log = Completions();
  std::unique_lock lock(log.Lock);
  return log.Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return log.Count >= count; });
}

void MvUserTest::SignIn() {
  const int before = Completions().Count;
  ASSERT_NE(M->UserLogin(Name().c_str(), Password().c_str(), &OnLoginComplete), 0);
  ASSERT_TRUE(WaitForCompletions(before + 1));
  ASSERT_EQ(M->GetLoginState(), lsUser);
}

std::u16string MvUserTest::Name() const { return text::Utf8ToUtf16(FServer.UserName); }
std::u16string MvUserTest::Password() const { return text::Utf8ToUtf16(FServer.PasswordDigest); }

std::string MvUserTest::SerialField() {
  std::string field = kDiskSerial;
  // For example, the 13-byte "TESTDISK-0001" gains 7 spaces; resize would cut a serial longer than
  // 20 bytes.
  field.resize(20, ' ');
  return field;
}

std::string MvUserTest::ExpectedGuid() const { return account::Md5Hex(SerialField()); }

}  // namespace mvgb::test
