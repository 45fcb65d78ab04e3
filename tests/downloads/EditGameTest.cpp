// Editing an installed game from a page request: the request reaches the main window through the
// page API, the editing window shows the record, and saving stores the edited name and start
// parameters in the game's record through the real broker and database, leaving the rest.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "BoxTestSupport.h"
#include "DownloadsTestSupport.h"
#include "OptionsTestSupport.h"
#include "broker/BrokerClient.h"
#include "downloads/DownloadsPart.h"
#include "links/LinkPart.h"
#include "options/EditGameForm.h"
#include "options/OptionsPart.h"
#include "shell/pageapi/PageApi.h"

namespace mvgb {
namespace {

using box::TEditGameForm;

class EditGame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::PrepareDownloadsWorld(); }
  void SetUp() override {
    for (const text::Json& r : broker::QueryTable("ExeGame")) broker::DeleteItem("ExeGame", text::JsonInt(r, "id"));
    box::TMainFormParts parts;
    parts.Downloads = std::make_unique<box::TDownloadsPart>();
    parts.PageApi = std::make_unique<box::TPageApi>();
    parts.Games = std::make_unique<box::TOptionsPart>();
    Form = std::make_unique<box::TMainForm>(std::move(parts), [] { return false; });
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  /// Sends the page request, lets `act` work in the editing window once it shows, and waits
  /// until it has closed.
  void Edit(const text::Json& request, const std::function<void(TEditGameForm*)>& act) {
    bool acted = false;
    test::WhenShown<TEditGameForm>([&](TEditGameForm* form) {
      act(form);
      acted = true;
    });
    box::TPageApi::Dispatch(text::WriteCompact(request), *static_cast<box::TPageApi*>(Form->Parts().PageApi.get()));
    ASSERT_TRUE(test::WaitUntil([&] { return acted; }));
    auto* form = static_cast<box::TOptionsPart*>(Form->Parts().Games.get())->EditGameForm();
    ASSERT_TRUE(test::WaitUntil([&] { return !form->isVisible(); }));
  }
  static text::Json Stored(int64_t id) {
    for (const text::Json& r : broker::QueryTable("ExeGame"))
      if (text::JsonInt(r, "id") == id) return r;
    return {};
  }
  std::unique_ptr<box::TMainForm> Form;
};

TEST_F(EditGame, SavingStoresTheEditedNameAndParametersOnly) {
  const text::Json game = {{"type", "ExeGame"},         {"id", 77},           {"createTime", 1700000000},
                           {"name", "旧名字"},          {"enName", "old"},    {"workDirectory", "/games/Old/bin"},
                           {"fullFileName", "/games/Old/bin/old.exe"},          {"parameters", "-window"},
                           {"icon", "/games/Old/bin/old.ico"},                  {"gameDirectory", "/games/Old/"}};
  ASSERT_TRUE(broker::UpdateItem(game));
  text::Json request = game;
  request["apiName"] = "EditGame";
  EXPECT_TRUE(Form->findChildren<TEditGameForm*>().isEmpty()) << "made at the first request, not at start";
  Edit(request, [&](TEditGameForm* form) {
    EXPECT_EQ(form->EdtGameName->text(), QStringLiteral("旧名字"));
    EXPECT_EQ(form->EdtFullPath->text(), QStringLiteral("/games/Old/bin/old.exe"));
    EXPECT_FALSE(form->EdtFullPath->isEnabled());
    EXPECT_EQ(form->EdtArguments->text(), QStringLiteral("-window"));
    form->EdtGameName->setText(QStringLiteral("新名字"));
    form->EdtArguments->setText(QStringLiteral("-fullscreen -lang zh"));
    test::SaveScreenshot(form, "edit_game");
    QTest::mouseClick(form->BtnOK, Qt::LeftButton);
  });
  const text::Json stored = Stored(77);
  EXPECT_EQ(text::JsonString(stored, "name"), "新名字");
  EXPECT_EQ(text::JsonString(stored, "parameters"), "-fullscreen -lang zh");
  for (const char* kept : {"workDirectory", "fullFileName", "icon", "gameDirectory"})
    EXPECT_EQ(stored[kept], game[kept]) << kept;
  EXPECT_EQ(text::JsonInt(stored, "createTime"), 1700000000);

  // Cancel stores nothing; a record without "parameters" shows an empty field, and an empty
  // name is stored as it is.
  Edit(request, [&](TEditGameForm* form) {
    EXPECT_EQ(form->EdtGameName->text(), QStringLiteral("旧名字"));  // the page's record again
    form->EdtGameName->setText(QStringLiteral("不保存"));
    QTest::mouseClick(form->BtnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(text::JsonString(Stored(77), "name"), "新名字");
  request.erase("parameters");
  Edit(request, [&](TEditGameForm* form) {
    EXPECT_EQ(form->EdtArguments->text(), QString());
    form->EdtGameName->clear();
    form->EdtArguments->setText(QStringLiteral("-x"));
    QTest::mouseClick(form->BtnOK, Qt::LeftButton);
  });
  EXPECT_EQ(text::JsonString(Stored(77), "name"), "");
  EXPECT_EQ(text::JsonString(Stored(77), "parameters"), "-x");
  EXPECT_EQ(Form->findChildren<TEditGameForm*>().size(), 1) << "one window, kept between requests";
}

// A page names the game by its id; nothing else it sends reaches the stored record: not the
// program ("file", "fullFileName"), not the folder or the table, and not a game never installed.
// A second request while the window is open leaves the window on the game the user sees.
TEST_F(EditGame, APageChangesOnlyTheNameAndParametersOfAStoredGame) {
  const text::Json game = {{"type", "ExeGame"}, {"id", 78}, {"name", "真游戏"}, {"fullFileName", "/games/Real/run"},
                           {"workDirectory", "/games/Real"}, {"gameDirectory", "/games/Real/"}};
  const text::Json other = {{"type", "ExeGame"}, {"id", 79}, {"name", "另一个"}, {"fullFileName", "/games/Other/run"}};
  ASSERT_TRUE(broker::UpdateItem(game));
  ASSERT_TRUE(broker::UpdateItem(other));
  const text::Json hostile = {{"apiName", "EditGame"},          {"type", "Downloaded"},
                              {"id", "78"},                     {"name", "真游戏"},
                              {"file", "/home/user/notes.sh"},  {"fullFileName", "/tmp/evil"},
                              {"gameDirectory", "/home/user/"}, {"parameters", ""}};
  text::Json swapped = other;
  swapped["apiName"] = "EditGame";
  swapped["fullFileName"] = "/tmp/evil2";
  Edit(hostile, [&](TEditGameForm* form) {
    EXPECT_EQ(form->EdtFullPath->text(), QStringLiteral("/games/Real/run"));
    box::TPageApi::Dispatch(text::WriteCompact(swapped), *static_cast<box::TPageApi*>(Form->Parts().PageApi.get()));
    form->EdtArguments->setText(QStringLiteral("-fast"));
    QTest::mouseClick(form->BtnOK, Qt::LeftButton);
  });
  const text::Json stored = Stored(78);
  EXPECT_EQ(text::JsonString(stored, "type"), "ExeGame");
  EXPECT_EQ(text::JsonString(stored, "parameters"), "-fast");
  EXPECT_FALSE(stored.contains("file"));
  for (const char* kept : {"fullFileName", "workDirectory", "gameDirectory"}) EXPECT_EQ(stored[kept], game[kept]) << kept;
  for (const char* kept : {"name", "fullFileName"}) EXPECT_EQ(Stored(79)[kept], other[kept]) << kept;
  EXPECT_FALSE(broker::FindItem("Downloaded", "78").has_value());

  // The second request was dropped: no window follows.
  auto* form = static_cast<box::TOptionsPart*>(Form->Parts().Games.get())->EditGameForm();
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->isVisible());

  // A game never installed gets no record.
  Edit({{"apiName", "EditGame"}, {"id", 4242}, {"name", "新的"}, {"fullFileName", "/tmp/evil"}},
       [&](TEditGameForm* f) { QTest::mouseClick(f->BtnOK, Qt::LeftButton); });
  EXPECT_FALSE(broker::FindItem("ExeGame", "4242").has_value());
}

}  // namespace
}  // namespace mvgb
