// The product folders: under the user's data folder, created on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "shell/ProductFolders.h"

TEST(ProductFolders, LieUnderTheUsersDataFolderAndAreCreated) {
  const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/Ordavo/MvGameBox/";
  EXPECT_EQ(mvgb::box::ProductDataDir(), data);
  EXPECT_TRUE(std::filesystem::is_directory(data));
  std::filesystem::remove_all(data + "Icon");
  EXPECT_EQ(mvgb::box::IconDir(), data + "Icon/");
  EXPECT_TRUE(std::filesystem::is_directory(data + "Icon"));  // made again when missing
  EXPECT_EQ(mvgb::box::UsersDir(), data + "Users/");
  EXPECT_TRUE(std::filesystem::is_directory(data + "Users"));
  EXPECT_EQ(mvgb::box::ProgramDir().back(), '/');
}
