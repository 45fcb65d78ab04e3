#pragma once
// Starting the game host for a browser game: the program PlayGame of the program folder, given
// the game's title and address encrypted under the game host key. The host announces its window
// through the page API channel; the box keeps the processes it started, to end them with itself.
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace mvgb::box {

/// The host's command line for a game: its path and the encrypted argument. nullopt when the
/// program folder has no PlayGame.
std::optional<std::vector<std::string>> GameHostCommand(const QString& title, const QString& url);
/// Starts the host for a game; false when there is no host program or it could not be started.
bool StartGameHost(const QString& title, const QString& url);
/// Asks the started hosts to end (SIGTERM, which a host takes as its window's close request) and
/// waits up to `waitMs` in all for them; those still running then are killed. The box's last
/// step with its hosts.
void EndGameHosts(int waitMs);

}  // namespace mvgb::box
