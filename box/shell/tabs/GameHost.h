#pragma once
// Starting the game host for a browser game: the program PlayGame of the program folder, given
// the game's title and address encrypted under the game host key. The host announces its window
// through the page API channel; the box keeps the processes it started, to end them with itself.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvgb::box {

/// The host's command line for a game: its path and the encrypted argument. nullopt when the
/// program folder has no PlayGame.
std::optional<std::vector<std::string>> GameHostCommand(const QString& title, const QString& url);
/// Starts the host for a game; false when there is no host program or it could not be started.
bool StartGameHost(const QString& title, const QString& url);
/// Whether process `pid` is a game host this box started (or a test registered) and still runs.
/// Only such a process may hand the box a window.
bool IsRunningGameHost(int32_t pid);
/// Counts the running process `pid` as a game host from now on; for tests, which stand in for the
/// host with a small window program of their own. The box does not end such a process.
void RegisterGameHostForTesting(int32_t pid);
/// Asks the started hosts to end (SIGTERM, which a host takes as its window's close request) and
/// waits up to `waitMs` in all for them; those still running then are killed. The box's last
/// step with its hosts.
void EndGameHosts(int waitMs);

}  // namespace mvgb::box
