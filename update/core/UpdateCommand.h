#pragma once
// Where the update program is downloaded to and how it is started once it is there.
#include <string>

namespace mvgb::update {

/// A new private folder (mode 0700, made exclusively) inside `tempDir` for the download, with a
/// trailing separator; empty when it cannot be made. Nobody else can plant a file or link there.
std::string MakeDownloadFolder(const std::string& tempDir);

/// Starts exactly the file <folder><savedName>, the one that was checked, in `folder` by the
/// system's program-start rule, without waiting. Only the server's `arguments` are split (by the
/// Windows rules); the path is handed over as it is, never re-read from a command line, so a
/// name with quotes or backslashes cannot make another file start. False when it did not start.
bool StartDownloadedProgram(const std::string& folder, const std::string& savedName, const std::string& arguments);

/// A file name the engine reported that names a file inside the download folder.
bool IsPlainFileName(const std::string& name);

}  // namespace mvgb::update
