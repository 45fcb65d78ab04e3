#pragma once
// How many connections a segmented download uses. It starts with a few; then, in steps that
// double the count, it adds connections while each step raises the combined rate by a clear
// margin (the server limits each connection, not the whole). A step that does not pay (the line,
// the disk or the server's total is the limit) is taken back, and growth ends there. Growth also
// ends for good when the server refuses a connection (Hold).
#include <chrono>
#include <cstdint>

namespace mvgb::download {

class TConnectionGrowth {
 public:
  using Clock = std::chrono::steady_clock;
  /// How long a count is measured once all its connections receive: the first count for the
  /// rate later steps are judged against, a step for its own rate. A step that clearly pays
  /// from its start on (the shortest window at least) is taken sooner.
  static constexpr auto kFirstWindow = std::chrono::milliseconds(50);
  static constexpr auto kShortestWindow = std::chrono::milliseconds(40);
  static constexpr auto kWindow = std::chrono::milliseconds(300);
  /// A step pays when the rate grew by at least this share of what the added connections would
  /// add if each brought as much as the ones before.
  static constexpr double kClearMargin = 0.5;

  /// A new download: `start` connections, never more than `most`.
  void Reset(int start, int most);
  /// Feeds the task's bytes so far and how many of its connections are receiving; gives the
  /// connections the task may use now.
  int Update(Clock::time_point now, int64_t received, int receiving);
  /// Ends growth: from now on at most `count` connections (at least one).
  void Hold(int count);
  int Target() const { return FTarget; }
  bool Growing() const { return !FDone; }
  /// A window is open: its end is worth a prompt look.
  bool Measuring() const { return !FDone && FMeasuring; }

 private:
  void Grow(Clock::time_point now, int64_t received);

  int FTarget = 1;
  int FMost = 1;
  bool FDone = true;
  int FPrevious = 0;          // the last count that paid, 0 before the first measure
  double FPreviousRate = 0;   // its rate, bytes per second
  bool FMeasuring = false;
  Clock::time_point FWindowStart{};
  int64_t FWindowBytes = 0;
  Clock::time_point FStepStart{};  // when the count last grew
  int64_t FStepBytes = 0;
};

}  // namespace mvgb::download
