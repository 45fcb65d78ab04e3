#pragma once
// Where the update program is downloaded to and how it is started once it is there.
#include <string>

namespace mvgb::update {

/// A new private folder (mode 0700, made exclusively) inside `tempDir` for the download, with a
/// trailing separator; empty when it cannot be made. Nobody else can plant a file or link there.
std::string MakeDownloadFolder(const std::string& tempDir);

/// The downloaded program's command line: the quoted full path ("\"<folder><savedName>\""), then,
/// when `arguments` is not empty, one space and the arguments.
std::string BuildCommandLine(const std::string& folder, const std::string& savedName, const std::string& arguments);

/// Splits the command line by the Windows rules and starts the program in `workDir` by the
/// system's program-start rule, without waiting. False when it could not be started.
bool StartCommandLine(const std::string& commandLine, const std::string& workDir);

/// A file name the engine reported that names a file inside the download folder.
bool IsPlainFileName(const std::string& name);

}  // namespace mvgb::update
