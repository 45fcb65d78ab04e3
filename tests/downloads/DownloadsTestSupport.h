#pragma once
// The world of the download manager's tests: a private copy of the program folder with the real
// broker registered, the real configuration module (downloads go to a private folder) and the
// address library bound; main windows holding the link and download parts; box links.
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "shell/MainForm.h"

namespace mvgb::box {
class TDownloadsPart;
class TDownloadItem;
}  // namespace mvgb::box

namespace mvgb::test {

/// Prepares the world once per test process (after BoxTestApp): the program folder copy, the
/// broker, the downloads folder. `prepareCopy` may change the copy before anything binds it.
void PrepareDownloadsWorld(const std::function<void(const std::string& copy)>& prepareCopy = {});
/// The program folder copy (with a trailing '/').
const std::string& ProgramCopy();
/// The downloads folder set in the configuration (with a trailing '/').
const std::string& DownloadsFolder();

/// "mvgb://" + Base64 of "id|name|url".
QString BoxLink(int id, const QString& name, const std::string& url);

/// A shown main window with the link, download and page-request parts.
std::unique_ptr<box::TMainForm> OpenBox();
box::TDownloadsPart& Downloads(box::TMainForm& form);

/// Waits (running the event loop) until the row reaches `state`; false after the timeout.
bool WaitForState(box::TDownloadItem* row, int state, int timeoutMs = 30000);

}  // namespace mvgb::test
