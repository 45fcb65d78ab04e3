// The main of every test program: builds a private world before any test runs, so tests never
// touch the real home folder, share runtime endpoints with a running box, or leave files behind.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A child started by a test with MVGB_TEST_WORLD set keeps its parent's world.
  const bool inherit = getenv("MVGB_TEST_WORLD") && getenv("MVGB_TEST_KEEP_WORLD");
  std::string world;
  if (!inherit) {
    std::string pattern = (fs::temp_directory_path() / "mvgb-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 2;
    world = pattern;
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp"})
      fs::create_directories(world + "/" + sub);
    chmod((world + "/runtime").c_str(), 0700);
    setenv("MVGB_TEST_WORLD", world.c_str(), 1);
    setenv("HOME", (world + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (world + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (world + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (world + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (world + "/runtime").c_str(), 1);
    setenv("TMPDIR", (world + "/tmp").c_str(), 1);
    unsetenv("MVGB_DEPLOY_INI");
  }
  const int rc = RUN_ALL_TESTS();
  if (!inherit && !getenv("MVGB_KEEP_TEST_WORLD")) {
    std::error_code ec;
    fs::remove_all(world, ec);
  }
  return rc;
}
