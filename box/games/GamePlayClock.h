#pragma once
// TGamePlayClock: times the installed games the box starts. A start through it stamps the game's
// record with the moment (its "lastStartTime", and "count" one up) and watches the started
// process; when the process ends, the time it ran is added to the game's play time. Play times
// live beside the record tables, as the one free value "ExeGame.PlaySeconds" (a JSON object:
// game id -> whole seconds). Either change is announced as a change of the game records, so the
// game lists refresh. A game still running when the box ends is counted up to then.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

#include "text/Json.h"

class QSocketNotifier;

namespace mvgb::box {

class TGamePlayClock : public QObject {
  Q_OBJECT
 public:
  /// Milliseconds of a steady clock.
  using TClock = std::function<int64_t()>;

  /// The one clock of the program, made on first use on the main thread and owned by the
  /// application object.
  static TGamePlayClock& Instance();
  /// Replaces the steady clock (a test sets the time a game runs); empty restores the system's.
  void SetClock(TClock clock);

  /// Starts the game record's program through the broker and times it; whether it started.
  bool Start(const text::Json& game);
  /// Times a game already started through the broker, from the process id its reply named
  /// (0: the broker named none, so only the start is stamped).
  void Started(const text::Json& game, int64_t pid);
  /// Games started and not yet seen to end.
  int Running() const { return static_cast<int>(FRunning.size()); }

  /// The stored play times: game id -> whole seconds.
  static std::map<int64_t, int64_t> PlaySeconds();
  /// Drops a game's play time (its record is going away).
  static void Forget(int64_t id);

 signals:
  /// A timed game's process ended after `seconds` (already added to its play time).
  void GameEnded(int64_t id, int64_t seconds);

 private:
  explicit TGamePlayClock(QObject* parent);
  struct TRun {
    int64_t Id = 0;
    int64_t StartMs = 0;
    int Fd = -1;
    QSocketNotifier* Notifier = nullptr;
  };
  void Ended(int fd);
  void CountRunningGames();
  static void AddPlaySeconds(int64_t id, int64_t seconds);
  int64_t Now() const;

  TClock FClock;
  std::map<int, TRun> FRunning;  // by the watching descriptor
};

}  // namespace mvgb::box
