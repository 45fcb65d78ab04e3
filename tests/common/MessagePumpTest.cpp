#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "platform/Library.h"
#include "platform/MessagePump.h"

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
