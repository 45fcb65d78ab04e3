// Automation by ProgID: a server library registers itself, objects are created by ProgID and
// invoked by name; nothing can be created before registration or after unregistration.
#include <filesystem>

#include <gtest/gtest.h>

#include "SystemTestUtil.h"
#include "platform/Automation.h"

namespace mvgb::test {
namespace {

std::string ServerLibrary() { return TestProgramDir() + "libplatform_test_server.so"; }

TEST(AutomationTest, ServerRegisteredByItsLibraryIsCreatedByProgId) {
  EXPECT_FALSE(os::CreateOleObject("MvgbTest.Echo"));
  EXPECT_EQ(os::AutomationServerPath("MvgbTest.Echo"), "");

  ASSERT_TRUE(os::RegisterServerLibrary(ServerLibrary()));
  EXPECT_EQ(os::AutomationServerPath("mvgbtest.echo"), std::filesystem::canonical(ServerLibrary()).string());

  auto object = os::CreateOleObject("MvgbTest.Echo");
  ASSERT_TRUE(object);
  BStrHolder method(BStrFromUtf8("Echo")), a(BStrFromUtf8("甲 \"乙\"")), b(BStrFromUtf8("{}"));
  BStrHolder result;
  ASSERT_EQ(object->Invoke(method.Get(), a.Get(), b.Get(), result.Out()), 0);
  EXPECT_EQ(result.Utf8(), "甲 \"乙\"|{}");
  BStrHolder unknown(BStrFromUtf8("Nope"));
  EXPECT_NE(object->Invoke(unknown.Get(), a.Get(), b.Get(), result.Out()), 0);

  EXPECT_FALSE(os::CreateOleObject("MvgbTest.Other"));  // the library serves one ProgID only
  ASSERT_TRUE(os::RegisterServerLibrary(ServerLibrary(), /*unregister=*/true));
  EXPECT_FALSE(os::CreateOleObject("MvgbTest.Echo"));
  EXPECT_TRUE(object);  // an object made earlier lives on
}

TEST(AutomationTest, BadLibrariesAndRecordsFailCleanly) {
  const std::string dir = NewTempDir("lib");
  WriteFile(dir + "/libBroken.so", "not a library");
  EXPECT_FALSE(os::RegisterServerLibrary(dir + "/libBroken.so"));
  EXPECT_FALSE(os::RegisterServerLibrary(dir + "/libMissing.so"));
  EXPECT_FALSE(os::RegisterServerLibrary(ChildProgram()));  // loads nothing with the exports

  ASSERT_TRUE(os::RegisterAutomationServer("MvgbTest.Broken", dir + "/libBroken.so"));
  EXPECT_FALSE(os::CreateOleObject("MvgbTest.Broken"));
  EXPECT_FALSE(os::RegisterAutomationServer("", dir + "/libBroken.so"));
  EXPECT_FALSE(os::RegisterAutomationServer("A\\B", dir + "/libBroken.so"));
  EXPECT_TRUE(os::UnregisterAutomationServer("MvgbTest.Broken"));
  EXPECT_EQ(os::AutomationServerPath("MvgbTest.Broken"), "");
}

}  // namespace
}  // namespace mvgb::test
