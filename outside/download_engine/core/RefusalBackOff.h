#pragma once
// How long a task waits before it asks a server for more connections after one was turned
// away: twice as long with each refusal in a row (up to a limit), as long as the server asks
// when that is longer. Connections asked for together are refused together: refusals inside
// the wait count once.
#include <chrono>

namespace mvgb::download {

class TRefusalBackOff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kShortest{250};
  static constexpr int kMostDoublings = 4;

  /// A connection was turned away at `now`; `asked` is the wait the server named (Retry-After).
  /// Gives the time before which no extra connection opens.
  Clock::time_point OnRefusal(Clock::time_point now, Clock::duration asked);
  /// A connection was accepted: the next refusal waits the shortest time again.
  void OnAccepted() { FInARow = 0; }
  void Reset() { *this = TRefusalBackOff{}; }
  /// No extra connection opens before this.
  Clock::time_point Until() const { return FUntil; }

 private:
  int FInARow = 0;
  Clock::time_point FUntil{};
};

}  // namespace mvgb::download
