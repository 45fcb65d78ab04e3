// libNxDownloader.so through TNxDownloader: resolving addresses (redirections,
// Content-Disposition) and downloads that report the saved file's name.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "SymbolTable.h"
#include "download/NxDownloader.h"
#include "text/Utf.h"

namespace mvgb::test {
namespace {

using download::NxTaskRecord;
using download::TNxDownloader;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Converts UTF-8 to the char16_t strings the library takes; S turns a null-terminated UTF-16
// buffer back into UTF-8 so results compare with std::string values.
std::u16string U(const std::string& utf8) { return text::Utf8ToUtf16(utf8); }
std::string S(const char16_t* utf16) { return text::Utf16ToUtf8(utf16); }

// Each test binds the library from the program folder, initializes it and gets a fresh temporary
// folder whose trailing slash lets Folder + name form a file path.
class NxTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TNxDownloader::Bind(ProgramDir()));
    TNxDownloader::Init();
    Folder = NewTempDir("nx") + "/";
  }
  // Runs a task to its end; the last record.
  NxTaskRecord Download(const std::string& url, const std::string& name, int32_t* result = nullptr) {
    int32_t id = 0;
    NxTaskRecord record{};
    // Status -1 is neither kNxFinished nor kNxFailed, so a task that could not be created or
    // started returns a record no caller mistakes for an ended one; the code that refused it goes
    // to result when one is given.
    record.Status = -1;
    int32_t r = TNxDownloader::CreateNewTask(U(url).c_str(), u"", U(Folder).c_str(), U(name).c_str(), &id);
    if (r == 0) r = TNxDownloader::StartTask(id);
    if (result) *result = r;
    if (r != 0) return record;
    // Polls every 20 ms for at most 30 s; on timeout the last queried record is returned
    // unchanged, and the task is deleted either way once it was started.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      EXPECT_EQ(TNxDownloader::QueryTaskInfo(id, &record), 0);
      if (record.Status == download::kNxFinished || record.Status == download::kNxFailed) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(TNxDownloader::DeleteTask(id), 0);
    return record;
  }
  TTestHttpServer Server;
  std::string Folder;
};

// Path is requested, FinalPath is where the redirections end, and Name is the file name Head
// should derive from the headers or the last path part, empty when there is none.
struct HeadCase {
  const char* Label;
  std::string Path;
  std::string FinalPath;
  std::string Name;
};

TEST(NxLibrary, ExportsExactlyItsEntryPoints) {
  // Compared as a whole set, so an extra exported symbol fails as much as a missing one.
  const std::set<std::string> expected = {"Nx_Init",      "Nx_Head",         "Nx_CreateNewTask",
                                          "Nx_StartTask", "Nx_QueryTaskInfo", "Nx_DeleteTask"};
  EXPECT_EQ(DefinedDynamicSymbols(ProgramDir() + "libNxDownloader.so"), expected);
}

TEST_F(NxTest, HeadResolvesRedirectionsAndNames) {
  Server.Serve("/files/pack-1.2.zip", {.Data = "zip"});
  Server.Serve("/down.asp", {.RedirectTo = "/files/pack-1.2.zip"});
  Server.Serve("/twice", {.RedirectTo = "/down.asp"});
  Server.Serve("/named", {.Data = "x", .ContentDisposition = "attachment; filename=\"game setup.exe\""});
  Server.Serve("/utf8", {.Data = "x", .ContentDisposition = "attachment; filename=\"fallback.zip\"; "
                                                            "filename*=UTF-8''%E6%B8%B8%E6%88%8F.zip"});
  Server.Serve("/evil", {.Data = "x", .ContentDisposition = "attachment; filename=\"../../etc/passwd\""});
  Server.Serve("/dir/", {.Data = "x"});
  // The UTF-8 case expects filename* to win over the plain filename, and the /evil case expects
  // the directory parts of a given name to be dropped.
  const HeadCase cases[] = {
      {"one redirection", "/down.asp", "/files/pack-1.2.zip", "pack-1.2.zip"},
      {"two redirections", "/twice", "/files/pack-1.2.zip", "pack-1.2.zip"},
      {"Content-Disposition", "/named", "/named", "game setup.exe"},
      {"Content-Disposition in UTF-8", "/utf8", "/utf8", "游戏.zip"},
      {"a path in the name keeps only its last part", "/evil", "/evil", "passwd"},
      {"an address ending with /", "/dir/", "/dir/", ""},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Each buffer has one unit more than the capacity passed to Head, leaving room for the
    // terminator.
    char16_t finalUrl[260];
    char16_t name[260];
    ASSERT_NE(TNxDownloader::Head(U(Server.Url(c.Path)).c_str(), 0, 0, finalUrl, 259, name, 259), 0);
    EXPECT_EQ(S(finalUrl), Server.Url(c.FinalPath));
    EXPECT_EQ(S(name), c.Name);
  }
}

TEST_F(NxTest, HeadFailsForBadAddressesAndForAddressesThatDoNotFit) {
  char16_t finalUrl[260];
  char16_t name[260];
  // Every address here must make Head return 0 and leave finalUrl empty: empty text, a non-HTTP
  // scheme, a 404, an unresolvable host and a space in the host.
  for (const std::string& url : {std::string(), std::string("ftp://127.0.0.1/x"), Server.Url("/missing"),
                                std::string("http://no-such-host.invalid/"), std::string("http://a b/")}) {
    EXPECT_EQ(TNxDownloader::Head(U(url).c_str(), 0, 0, finalUrl, 259, name, 259), 0) << url;
    EXPECT_EQ(finalUrl[0], 0);
  }
  // A null result buffer also fails, even for an address the server answers.
  EXPECT_EQ(TNxDownloader::Head(U(Server.Url("/x")).c_str(), 0, 0, nullptr, 259, name, 259), 0);

  // Redirection chains that end at an address of exactly 259 units, and of one more.
  const size_t fits = 259 - Server.Url("/").size();
  const std::string exact = "/" + std::string(fits, 'a');
  const std::string over = "/" + std::string(fits + 1, 'b');
  for (const std::string& target : {exact, over}) {
    Server.Serve(target, {.Data = "x"});
    // The hop paths take the target's first two characters, "/a" or "/b", so /a-hop1 leads to
    // /a-hop2 and then to the exact address.
    Server.Serve(target.substr(0, 2) + "-hop2", {.RedirectTo = target});
    Server.Serve(target.substr(0, 2) + "-hop1", {.RedirectTo = target.substr(0, 2) + "-hop2"});
  }
  ASSERT_NE(TNxDownloader::Head(U(Server.Url("/a-hop1")).c_str(), 0, 0, finalUrl, 259, name, 259), 0);
  EXPECT_EQ(S(finalUrl), Server.Url(exact));
  EXPECT_EQ(S(name), exact.substr(1));
  EXPECT_EQ(TNxDownloader::Head(U(Server.Url("/b-hop1")).c_str(), 0, 0, finalUrl, 259, name, 259), 0)
      << "an address cut at 259 units would lead elsewhere";
  EXPECT_EQ(finalUrl[0], 0);
  EXPECT_EQ(name[0], 0);
  // The exact address fits 259 units but not a capacity of 10, so Head must fail instead of
  // returning a cut address.
  char16_t small[11];
  EXPECT_EQ(TNxDownloader::Head(U(Server.Url(exact)).c_str(), 0, 0, small, 10, name, 259), 0)
      << "nor at a smaller buffer's length";
  EXPECT_EQ(small[0], 0);
  // The 400-character address fits the 600-unit buffer, so Head succeeds, but a file name over 255
  // bytes is given back empty.
  const std::string longName(400, 'n');
  Server.Serve("/" + longName, {.Data = "x"});
  char16_t wide[601];
  ASSERT_NE(TNxDownloader::Head(U(Server.Url("/" + longName)).c_str(), 0, 0, wide, 600, name, 259), 0);
  EXPECT_EQ(S(wide), Server.Url("/" + longName));
  EXPECT_EQ(S(name), "") << "a name over 255 bytes is no file name";
}

// With an empty name the file is named from Content-Disposition, or else from the last part of the
// address after redirection, and the record's FileName reports that choice.
TEST_F(NxTest, AnEmptyFileNameLetsTheLibraryChooseAndTheRecordReportsIt) {
  const std::string data = RandomBytes(300000, 5);
  Server.Serve("/avatar.asp", {.Data = data, .ContentDisposition = "inline; filename=\"head_42.png\""});
  Server.Serve("/u/7/photo.jpg", {.Data = data});
  Server.Serve("/go", {.RedirectTo = "/u/7/photo.jpg"});
  const struct {
    std::string Path;
    std::string Name;
  } cases[] = {{"/avatar.asp", "head_42.png"}, {"/go", "photo.jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const NxTaskRecord r = Download(Server.Url(c.Path), "");
    ASSERT_EQ(r.Status, download::kNxFinished);
    EXPECT_EQ(int64_t{r.TotalSize}, static_cast<int64_t>(data.size()));
    EXPECT_EQ(int64_t{r.ReceivedSize}, static_cast<int64_t>(data.size()));
    EXPECT_EQ(S(r.FileName), c.Name);
    EXPECT_EQ(ReadFile(Folder + c.Name), data);
  }
  // No entry starting with a dot may remain once the downloads have finished.
  for (const auto& entry : fs::directory_iterator(Folder))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "no partial file left: " << entry.path();
}

TEST_F(NxTest, AGivenNameIsUsedAndFailuresReportStatus4) {
  const std::string data = RandomBytes(1 << 20, 6);
  Server.Serve("/up.bin", {.Data = data, .ContentDisposition = "attachment; filename=\"other.bin\""});
  // A name given by the caller wins over the server's Content-Disposition name.
  const NxTaskRecord ok = Download(Server.Url("/up.bin"), "~MvGameBoxUp~");
  ASSERT_EQ(ok.Status, download::kNxFinished);
  EXPECT_EQ(S(ok.FileName), "~MvGameBoxUp~");
  EXPECT_EQ(ReadFile(Folder + "~MvGameBoxUp~"), data);
  // A missing resource ends with kNxFailed and leaves no file of that name behind.
  const NxTaskRecord missing = Download(Server.Url("/none"), "n");
  EXPECT_EQ(missing.Status, download::kNxFailed);
  EXPECT_FALSE(fs::exists(Folder + "n"));
}

TEST_F(NxTest, BadInputIsRefused) {
  // id starts at 5 so the test sees that a refused creation writes 0 into it.
  int32_t id = 5;
  const std::u16string folder = U(Folder);
  EXPECT_NE(TNxDownloader::CreateNewTask(u"file:///etc/passwd", u"", folder.c_str(), u"x", &id), 0);
  EXPECT_EQ(id, 0);
  EXPECT_NE(TNxDownloader::CreateNewTask(U(Server.Url("/x")).c_str(), u"", folder.c_str(), u"../x", &id), 0);
  EXPECT_NE(TNxDownloader::CreateNewTask(U(Server.Url("/x")).c_str(), u"", u"", u"x", &id), 0);
  EXPECT_NE(TNxDownloader::CreateNewTask(nullptr, u"", folder.c_str(), u"x", &id), 0);
  EXPECT_NE(TNxDownloader::CreateNewTask(U(Server.Url("/x")).c_str(), u"", folder.c_str(), u"x", nullptr), 0);
  NxTaskRecord record{};
  // 999 is an id never created in this test, so each call on it must fail.
  EXPECT_NE(TNxDownloader::StartTask(999), 0);
  EXPECT_NE(TNxDownloader::QueryTaskInfo(999, &record), 0);
  EXPECT_NE(TNxDownloader::DeleteTask(999), 0);
  EXPECT_NE(TNxDownloader::QueryTaskInfo(1, nullptr), 0);
}

}  // namespace
}  // namespace mvgb::test
