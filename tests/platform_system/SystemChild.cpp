// A child process for the OS layer's tests. Modes (first argument):
//   argv <file> [args...]   writes the working folder and every argument to <file>, one per
//                           NUL-terminated record
//   script <script> <file> [args...]   as the interpreter of a "#!" script: like argv, the
//                           file relative to the working folder
//   fds <file>              writes the numbers of its open descriptors to <file>
//   exit <code>             ends with that exit code
//   sleep                   sleeps until killed
//   regwrite <prefix> <n>   writes <n> integer values <prefix>0.. into HKCU\Software\Race
//   regset                  writes the values the restart test reads back
// Started under the name "wine" or "xdg-open" (a link in a fake PATH), it records its arguments
// to the file named by MVGB_TEST_RECORD.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Registry.h"

namespace {
// The record appears under its name only once complete (written aside, then renamed), so a test
// that waits for the file never reads half of it.
int WriteRecords(const char* file, int first, int argc, char** argv) {
  const std::string aside = std::string(file) + ".part";
  FILE* out = std::fopen(aside.c_str(), "wb");
  if (!out) return 2;
  char cwd[4096];
  const std::string here = getcwd(cwd, sizeof(cwd)) ? cwd : "?";
  std::fwrite(here.c_str(), 1, here.size() + 1, out);
  for (int i = first; i < argc; ++i) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, out);
  if (std::fclose(out) != 0) return 2;
  return std::rename(aside.c_str(), file) == 0 ? 0 : 2;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const std::string base = self.substr(self.rfind('/') + 1);
  if (base == "wine" || base == "xdg-open") {
    const char* record = std::getenv("MVGB_TEST_RECORD");
    return record ? WriteRecords(record, 1, argc, argv) : 2;
  }
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "argv" && argc >= 3) return WriteRecords(argv[2], 3, argc, argv);
  if (mode == "script" && argc >= 4) return WriteRecords(argv[3], 4, argc, argv);
  if (mode == "fds" && argc == 3) {
    std::string list;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) list += e.path().filename().string() + " ";
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 2;
    std::fputs(list.c_str(), out);
    return std::fclose(out) == 0 ? 0 : 2;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "sleep") {
    while (true) pause();
  }
  using mvgb::os::Registry;
  if (mode == "regwrite" && argc == 4) {
    Registry reg;
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i)
      if (!reg.WriteInteger("Software\\Race", argv[2] + std::to_string(i), i)) return 3;
    return 0;
  }
  if (mode == "regset") {
    Registry reg(mvgb::os::RegistryRoot::LocalMachine);
    const bool ok = reg.WriteInteger("HKEY_CURRENT_USER\\Software\\Ordavo\\MvGameBox", "VersionNumber", 201306251) &&
                    reg.WriteString("HKCU\\Software\\Ordavo\\MvGameBox", "Version", "5.2.0 米沃");
    return ok ? 0 : 3;
  }
  return 2;
}
