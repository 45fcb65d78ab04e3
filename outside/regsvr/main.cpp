// regsvr: registers (or with -u unregisters) an automation server library.
//   regsvr [-s] [-u] <library>      (switches also as /s, /u; "Manager.dll" names libManager.so)
// -s is silent (nothing is printed; the exit code tells). Exit code 0 on success.
#include <cstdio>
#include <string>

#include "platform/Automation.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
  bool silent = false;
  bool unregister = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 's' || arg[1] == 'S')) {
      silent = true;
    } else if (arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'u' || arg[1] == 'U')) {
      unregister = true;
    } else if (library.empty() && !arg.empty() && arg[0] != '-') {
      library = arg;
    } else {
      if (!silent) std::fprintf(stderr, "usage: regsvr [-s] [-u] <library>\n");
      return 2;
    }
  }
  if (library.empty()) {
    if (!silent) std::fprintf(stderr, "usage: regsvr [-s] [-u] <library>\n");
    return 2;
  }
  // A library named as on Windows ("Manager.dll", "Manager") means its file here (libManager.so).
  if (!mvgb::os::FileExists(library)) {
    const auto slash = library.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : library.substr(0, slash + 1);
    const std::string mapped = folder + mvgb::os::LibraryFileName(library.substr(folder.size()));
    if (mvgb::os::FileExists(mapped)) library = mapped;
  }
  const bool ok = mvgb::os::RegisterServerLibrary(library, unregister);
  if (!silent) {
    std::fprintf(ok ? stdout : stderr, "%s %s %s\n", unregister ? "DllUnregisterServer" : "DllRegisterServer",
                 ok ? "succeeded in" : "failed in", library.c_str());
  }
  return ok ? 0 : 1;
}
