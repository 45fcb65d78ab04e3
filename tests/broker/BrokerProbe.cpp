// A program the broker starts in the tests: writes its working folder and its arguments, one per
// line, into the file named by its first argument.
#include <unistd.h>

#include <climits>
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof(cwd))) return 3;
  const std::string target = std::string(argv[1]) + ".part";
  {
    std::ofstream out(target);
    out << cwd << '\n';
    for (int i = 2; i < argc; ++i) out << argv[i] << '\n';
    if (!out) return 4;
  }
  // Appears whole: the test waits for the name.
  return std::rename(target.c_str(), argv[1]) == 0 ? 0 : 5;
}
