// A separate process that reaches the running box the way any host of the portal pages does.
//   tabs_core_caller api <program folder> <apiName> <argument> <reply file>
//     calls CallApi of the core module beside the box and writes its reply to the file;
//   tabs_core_caller raw <request>
//     sends the request text to the box as it is (for names the core module does not forward);
//   tabs_core_caller rawfile <file>
//     the same with the request read from a file (for texts longer than one argument may be).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "channel/PageApiChannel.h"
#include "module/ModuleBinding.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "api" && argc == 6) {
    mvgb::module::TModuleBinding core(argv[2], "MvCore");
    if (!core.Bound()) return 2;
    const std::string reply = core.CallApi(argv[3], argv[4]);
    std::ofstream(argv[5], std::ios::binary) << reply;
    return 0;
  }
  if (mode == "raw" && argc == 3) {
    const auto box = mvgb::channel::FindBoxWindow();
    if (!box) return 3;
    return mvgb::channel::SendToBox(*box, argv[2]) ? 0 : 4;
  }
  if (mode == "rawfile" && argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string request((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto box = mvgb::channel::FindBoxWindow();
    if (!in || !box) return 3;
    return mvgb::channel::SendToBox(*box, request) ? 0 : 4;
  }
  std::fprintf(stderr,
               "usage: tabs_core_caller api <dir> <apiName> <argument> <reply file> | raw <request> | rawfile <file>\n");
  return 1;
}
