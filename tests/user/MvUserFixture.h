#pragma once
// The fixture of the module tests: a fake account server and a fresh copy of the module that
// talks to it, on a machine with a known disk serial that is not a virtual machine.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "FakeAccountServer.h"
#include "MvUserModule.h"

namespace mvgb::test {

inline constexpr char kSuffix[] = "zxcvbnml";
inline constexpr char kDiskSerial[] = "TESTDISK-0001";

/// What OnComplete saw: how often it ran and the login state at that moment.
struct CompletionLog {
  std::mutex Lock;
  std::condition_variable Changed;
  int Count = 0;
  int StateSeen = -1;
  GetLoginStateFn State = nullptr;
};
CompletionLog& Completions();
/// The OnComplete routine handed to UserLogin.
void OnLoginComplete();

class MvUserTest : public ::testing::Test {
 protected:
  void SetUp() override;

  /// Polls `done` until it holds; false after `timeoutMs`.
  static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
  /// The ids of this process's threads: the module's workers are threads of the test process.
  static std::set<int> Threads();
  /// Waits until the workers started since `before` was taken have ended: at most `staying` of
  /// the threads not in `before` are left (a thread that lives on, such as the server clock's,
  /// started by a login). False after `timeoutMs`.
  static bool WaitForWorkers(const std::set<int>& before, size_t staying = 0, int timeoutMs = 10000);
  /// Waits until OnComplete has run `count` times.
  bool WaitForCompletions(int count, int timeoutMs = 10000);
  /// Account login with the server's name and password, waited for; state 3 afterwards.
  void SignIn();
  std::u16string Name() const;
  std::u16string Password() const;
  std::string ExpectedGuid() const;
  /// kDiskSerial as the machine reports its serial field: 20 bytes, padded with spaces.
  static std::string SerialField();

  FakeAccountServer FServer{kSuffix};
  std::unique_ptr<MvUserModule> M;
};

}  // namespace mvgb::test
