// A stand-in for a game: waits the given milliseconds, then exits with the given code.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
  return std::atoi(argv[2]);
}
