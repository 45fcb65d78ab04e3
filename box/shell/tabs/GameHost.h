#pragma once
// Starting the game host for a browser game: the program PlayGame of the program folder, given
// the game's title and address encrypted under the game host key. The box keeps no link to the
// process: the host announces its window through the page API channel.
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

}  // namespace mvgb::box
