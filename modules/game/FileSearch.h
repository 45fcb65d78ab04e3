#pragma once
#include <optional>
#include <string>

namespace mvgb::game {

/// The first file named `fileName` (compared without regard to case) that a depth-first walk
/// of `folder` meets, listing each folder in name order without regard to case (as the system's
/// original file system lists them). Symbolic links are not followed. nullopt when `folder`
/// does not exist or holds none.
std::optional<std::string> FindFileBelow(const std::string& folder, const std::string& fileName);

}  // namespace mvgb::game
