#include "games/GamePlayClock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <optional>

#include "broker/BrokerClient.h"
#include "downloads/DownloadRecords.h"
#include "platform/Process.h"

namespace mvgb::box {
namespace {

constexpr const char* kPlaySecondsKey = "ExeGame.PlaySeconds";

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// The stored play times as their JSON object; an empty one when none (or no broker).
text::Json StoredPlaySeconds() {
  const std::optional<std::string> stored = broker::GetMiscValue(kPlaySecondsKey);
  std::optional<text::Json> parsed = stored ? text::ParseJson(*stored) : std::nullopt;
  return parsed && parsed->is_object() ? std::move(*parsed) : text::Json::object();
}

/// The stored record of an installed game, by id.
std::optional<text::Json> StoredGame(int64_t id) {
  for (text::Json& record : broker::QueryTable("ExeGame"))
    if (record.is_object() && text::JsonInt(record, "id") == id) return std::move(record);
  return std::nullopt;
}

}  // namespace

TGamePlayClock& TGamePlayClock::Instance() {
  static QPointer<TGamePlayClock> clock;
  if (!clock) clock = new TGamePlayClock(QCoreApplication::instance());
  return *clock;
}

TGamePlayClock::TGamePlayClock(QObject* parent) : QObject(parent) {
  if (QCoreApplication::instance())
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TGamePlayClock::CountRunningGames);
}

void TGamePlayClock::SetClock(TClock clock) { FClock = std::move(clock); }

int64_t TGamePlayClock::Now() const { return FClock ? FClock() : SteadyMs(); }

bool TGamePlayClock::Start(const text::Json& game) {
  const std::optional<int64_t> pid = broker::ShellExecuteProcess(game);
  if (!pid) return false;
  Started(game, *pid);
  return true;
}

void TGamePlayClock::Started(const text::Json& game, int64_t pid) {
  const int64_t id = text::JsonInt(game, "id");
  const int64_t startMs = Now();
  // The record as stored now (the caller's copy may be older): the start moment, one more
  // start. The stored record reads its start moment as "laststartTime"; it is written as
  // "lastStartTime".
  if (std::optional<text::Json> record = StoredGame(id)) {
    (*record)["type"] = "ExeGame";
    record->erase("laststartTime");
    (*record)["lastStartTime"] = LocalClockSeconds();
    (*record)["count"] = text::JsonInt(*record, "count") + 1;
    (void)broker::UpdateItem(*record);  // a failure leaves the game unstamped, nothing else
  }
  // A process that has ended already ran for no time worth counting.
  const int fd = pid > 0 ? os::WatchProcessEnd(static_cast<pid_t>(pid)) : -1;
  if (fd >= 0) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { Ended(fd); });
    FRunning[fd] = TRun{id, startMs, fd, notifier};
  }
  broker::DbChanged();
}

void TGamePlayClock::Ended(int fd) {
  const auto it = FRunning.find(fd);
  if (it == FRunning.end()) return;
  const TRun run = it->second;
  FRunning.erase(it);
  // Called from the notifier's own signal: it is switched off now and deleted later.
  run.Notifier->setEnabled(false);
  run.Notifier->deleteLater();
  close(run.Fd);
  const int64_t seconds = std::max<int64_t>(0, (Now() - run.StartMs + 500) / 1000);
  AddPlaySeconds(run.Id, seconds);
  broker::DbChanged();
  emit GameEnded(run.Id, seconds);
}

void TGamePlayClock::CountRunningGames() {
  for (const auto& [fd, run] : FRunning) {
    delete run.Notifier;
    close(fd);
    AddPlaySeconds(run.Id, std::max<int64_t>(0, (Now() - run.StartMs + 500) / 1000));
  }
  FRunning.clear();
}

void TGamePlayClock::AddPlaySeconds(int64_t id, int64_t seconds) {
  if (seconds <= 0) return;
  text::Json stored = StoredPlaySeconds();
  const std::string key = std::to_string(id);
  const auto it = stored.find(key);
  const int64_t before = it != stored.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  stored[key] = std::max<int64_t>(before, 0) + seconds;
  (void)broker::SetMiscValue(kPlaySecondsKey, text::WriteCompact(stored));  // lost with the broker
}

std::map<int64_t, int64_t> TGamePlayClock::PlaySeconds() {
  std::map<int64_t, int64_t> seconds;
  const text::Json stored = StoredPlaySeconds();
  for (const auto& [key, value] : stored.items()) {
    int64_t id = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error != std::errc() || end != key.data() + key.size() || !value.is_number_integer()) continue;
    seconds[id] = std::max<int64_t>(value.get<int64_t>(), 0);
  }
  return seconds;
}

void TGamePlayClock::Forget(int64_t id) {
  text::Json stored = StoredPlaySeconds();
  if (stored.erase(std::to_string(id)) == 0) return;
  (void)broker::SetMiscValue(kPlaySecondsKey, text::WriteCompact(stored));
}

}  // namespace mvgb::box
