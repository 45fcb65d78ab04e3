#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestSupport.h"
#include "platform/Library.h"
#include "platform/MessagePump.h"
#include "platform/WindowMessages.h"

using namespace mvgb;

// The pump a program registers reaches libraries that carry their own copy of the OS layer.
TEST(MessagePump, ProgramPumpIsSeenInsideLoadedLibraries) {
  os::Library lib(test::TestProgramDir() + "libmvgb_test_pump_library.so");
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  auto pumpFromLibrary = lib.Function<int (*)()>("PumpFromLibrary");
  ASSERT_NE(pumpFromLibrary, nullptr);

  EXPECT_EQ(pumpFromLibrary(), 0);  // no pump registered yet
  int pumped = 0;
  os::SetMessagePump([&] { ++pumped; });
  EXPECT_EQ(pumpFromLibrary(), 1);
  EXPECT_EQ(pumped, 1);
  // The pump belongs to its thread: another thread has none.
  int other = -1;
  std::thread([&] { other = pumpFromLibrary(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(pumped, 1);
  os::SetMessagePump({});
  EXPECT_FALSE(os::HasMessagePump());
  EXPECT_EQ(pumpFromLibrary(), 0);
}

// A library sending to a window the program owns reaches it as the program would: directly when
// it runs on the owning thread (over the socket this would wait for itself), queued otherwise.
TEST(ProgramWindows, LibrarySendReachesTheProgramsWindowDirectly) {
  os::Library lib(test::TestProgramDir() + "libmvgb_test_pump_library.so");
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  auto sendFromLibrary = lib.Function<long long (*)(const char*, const char*, unsigned)>("SendFromLibrary");
  ASSERT_NE(sendFromLibrary, nullptr);

  const std::string title = "Window of " + test::WorldDir();
  std::thread::id handledOn;
  os::MessageEndpoint endpoint("TProgramWindow", title, [&](const os::WindowMessage& m) -> int64_t {
    handledOn = std::this_thread::get_id();
    return m.msg + 1;
  });
  ASSERT_TRUE(endpoint.Valid());

  EXPECT_EQ(sendFromLibrary("TProgramWindow", title.c_str(), os::WM_USER + 7), os::WM_USER + 8);
  EXPECT_EQ(handledOn, std::this_thread::get_id());

  // From another thread the message waits for the owner, which handles it on its own thread.
  std::atomic<long long> fromOther{0};
  std::thread other([&] { fromOther = sendFromLibrary("TProgramWindow", title.c_str(), os::WM_USER + 1); });
  while (fromOther == 0) endpoint.Run(50);
  other.join();
  EXPECT_EQ(fromOther, os::WM_USER + 2);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}
