// The cost of a response with many Set-Cookie lines: the HTTP client's header handling is fed
// 8,000 and then 80,000 lines (over half as many names, so that half the lines replace a held
// cookie), and the times are compared. Merging each line without going over every cookie held
// makes ten times the lines cost about ten times the time; going over them all would cost a
// hundred times.
//   http_cookie_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/NxHttpCli.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> HeaderLines(int cookies) {
  std::vector<std::string> lines{"HTTP/1.1 200 OK\r\n"};
  for (int i = 0; i < cookies; ++i)
    lines.push_back("Set-Cookie: c" + std::to_string(i % (cookies / 2)) + "=" + std::to_string(i) + "; path=/\r\n");
  lines.push_back("\r\n");
  return lines;
}

// Milliseconds for one client to take the header block (the median of `runs`).
double MergeMs(const std::vector<std::string>& lines, int runs, size_t& cookieText) {
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    mvgb::http::TNxHttpCli cli;
    const auto start = Clock::now();
    for (const auto& line : lines) cli.HandleHeaderLine(line);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cookieText = cli.CookieText().size();
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  size_t smallText = 0, largeText = 0;
  const double small = MergeMs(HeaderLines(8000), runs, smallText);
  const double large = MergeMs(HeaderLines(80000), runs, largeText);
  std::printf("8,000 Set-Cookie lines: %.2f ms (cookie text %zu bytes)\n", small, smallText);
  std::printf("80,000 Set-Cookie lines: %.2f ms (cookie text %zu bytes)\n", large, largeText);
  std::printf("ratio %.1f (linear: about 10; quadratic: about 100)\n", small > 0 ? large / small : 0.0);
  return 0;
}
