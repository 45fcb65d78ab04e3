#pragma once
// The folders an installed game may be removed from. A game record names its folder, and records
// can come from anywhere (a page, an edited database); the folder is only removed when it lies
// strictly inside the configured games folder or is one the installer itself recorded as an
// install target. The recorded targets live in the product data folder as "GameFolders.json", a
// JSON array of real paths.
#include <string>

namespace mvgb::installs {

/// The real path of `folder` (links resolved) when it may be removed as an installed game's
/// folder, else empty: it must resolve to a folder strictly inside `gamesFolder` (also resolved)
/// or to a target recorded in `dataFolder`, and never to the root, the home folder or a folder
/// above it. Either of the two folders may be empty (unknown).
std::string RemovableGameFolder(const std::string& folder, const std::string& gamesFolder,
                                const std::string& dataFolder);

/// Records the real path of the existing folder `folder` as an install target in `dataFolder`.
/// False when it could not be stored (a records file that cannot be read is left as it is).
bool RecordInstallTarget(const std::string& dataFolder, const std::string& folder);

/// Drops a removed folder (its real path as recorded) from the records.
void ForgetInstallTarget(const std::string& dataFolder, const std::string& realFolder);

}  // namespace mvgb::installs
