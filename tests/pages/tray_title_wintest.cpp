// The tray icon's double click and the personal server's title as it is stored.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "client/engine/edit_box.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"
#include "client/ui/ui_handlers.h"
#include "pages/pages_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Drives two handlers of the main window through real Windows controls: one stores the typed
// server title, the other brings the window back from the tray. The fixture restores default
// settings, creates the title edit and installs this one-word filter table. The title cases run in
// order on the same settings, so each starts from the title stored before it. A save is recognised
// by the settings file appearing on disk.
char forbidden[1][FILTER_WORD_SIZE] = {"BAD"};

class TrayTitleTest : public PagesFixture {
 protected:
  void SetUp() override {
    PagesFixture::SetUp();
    SetDefaultSettings();
    serverTitleEdit.CreateSubclassed(tabControl, moduleInstance, 0, 0, 200, 20, ES_AUTOHSCROLL, 0);
    wordFilter = WordFilterTables{forbidden, nullptr, nullptr, 1, 0, 0};
  }
  void TearDown() override {
    wordFilter = WordFilterTables{};
    PagesFixture::TearDown();
  }
  bool Saved() { return GetFileAttributesA("Pindo.dat") != INVALID_FILE_ATTRIBUTES; }
  TempDir dir;  // the settings file lands here
};

TEST_F(TrayTitleTest, TitleIsStoredCutCleanedAndSavedOnlyWhenItChanged) {
  struct Case {
    std::string typed, stored;
    bool saved;
  } cases[] = {
      {"", "제 서버입니다.", true},
      {std::string(60, 'a'), std::string(49, 'a'), true},
      {std::string(49, 'a'), std::string(49, 'a'), false},  // the same again: no save
      {"my bad title", "my ### title", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Without this delete a file left by an earlier case would look like a new save.
    DeleteFileA("Pindo.dat");
    serverTitleEdit.SetText(c.typed.c_str());
    SaveServerTitle();
    EXPECT_EQ(std::string(settings.serverTitle), c.stored);
    EXPECT_EQ(Saved(), c.saved);
    char shown[128] = {};
    serverTitleEdit.GetText(shown, sizeof shown);
    EXPECT_EQ(std::string(shown), c.typed.substr(0, 127)) << "the edit keeps what was typed";
  }
  serverTitleEdit.Destroy();
  DeleteFileA("Pindo.dat");
  SaveServerTitle();
  EXPECT_FALSE(Saved()) << "without the edit nothing happens";
}

TEST_F(TrayTitleTest, DoubleClickBringsTheHiddenWindowBack) {
  ShowWindow(mainWindow, SW_HIDE);
  OnTrayNotify(WM_LBUTTONDBLCLK);
  EXPECT_TRUE(IsWindowVisible(mainWindow));
  ShowWindow(mainWindow, SW_HIDE);
  OnTrayNotify(WM_LBUTTONUP);
  EXPECT_FALSE(IsWindowVisible(mainWindow)) << "other mouse messages do nothing";
}

}  // namespace
