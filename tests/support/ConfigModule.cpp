/*
 * Sets the games folder through the configuration library of the given program folder; each step
 * asserts success, so a failure fails the test.
 */
#include "ConfigModule.h"

#include <gtest/gtest.h>

#include "contracts/MvConfigApi.h"
#include "platform/BStr.h"
#include "platform/Interface.h"
#include "platform/Library.h"
#include "platform/Paths.h"

namespace mvgb::test {

void SetGamesFolder(const std::string& programDir, const std::string& folder) {
  os::Library config(programDir + os::LibraryFileName("MvConfig"));
  const auto getConfig = config.Function<GetConfigManagerFn>("GetConfigManager");
  // An ASSERT here only returns from this helper, so the caller's test goes on after a failure,
  // marked failed.
  ASSERT_TRUE(getConfig) << config.Error();
  IMvConfig* raw = nullptr;
  ASSERT_EQ(getConfig(&raw), 0);
  const auto manager = ComPtr<IMvConfig>::Attach(raw);
  BStrHolder value(BStrFromUtf8(folder));
  ASSERT_EQ(manager->SetGamesPath(value.Get()), 0);
}

}  // namespace mvgb::test
