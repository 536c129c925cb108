// The personal server's start request and the folder checks before serving.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/engine/engine_globals.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "support/fake_central_io.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the server start request and the folder checks on real temporary folders, while the link is
// faked, message boxes are captured and the folder picker answers from a list. Settings and engine
// state are globals: SetUp resets the settings and logs in, and each test then writes the folders
// it needs. A start is judged by three things together: the bytes sent, the tour state and the box
// shown. The folder checks are judged by their result, the folder left in the settings and the
// boxes on the way.
std::string WinPath(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

class ServerStartTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    engineGlobals.loggedIn = 1;
    shared = WinPath(dir.path() + "/shared");
    empty = WinPath(dir.path() + "/empty");
    CreateDirectoryA(shared.c_str(), nullptr);
    CreateDirectoryA(empty.c_str(), nullptr);
    // This one file is the whole difference between the two folders: shared has something to
    // serve, empty has not.
    dir.Write("shared/song.mp3", std::string(100, 'x'));
  }
  // The login flag is global and outlives the fixture, so it is cleared for whatever runs next.
  void TearDown() override { engineGlobals.loggedIn = 0; }
  TempDir dir;
  MessageCapture boxes;
  std::string shared, empty;
};

TEST_F(ServerStartTest, RequestGoesOnlyWhenLoggedInWithAShareableFile) {
  // A null box means that no message may appear. Being logged out is refused silently, while a
  // folder without files is explained to the user.
  struct Case {
    const char* what;
    u32 loggedIn;
    bool files;
    u32 tourBefore, tourAfter;
    bool sent;
    const char* box;
  } cases[] = {
      {"not logged in", 0, true, 0, 0, false, nullptr},
      {"no shareable file", 1, false, 0, 0, false,
       "공유 폴더에 파일이 없습니다.\r\n\r\n파일이 하나 이상 있어야 서버를 시작할 수 있습니다."},
      {"first start ends the tour", 1, true, 0, 1000, true, nullptr},
      {"tour at the settings step", 1, true, 1, 1000, true, nullptr},
      {"tour elsewhere stays", 1, true, 3, 3, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new link for each row, so the bytes seen belong to this row alone and the unscrambling
    // starts at the first of them.
    CentralLinkFixture fresh;
    boxes.boxes.clear();
    engineGlobals.loggedIn = c.loggedIn;
    CopyText(settings.shareFolder1, (c.files ? shared : empty).c_str());
    settings.tourState = c.tourBefore;
    StartServerMode();
    std::vector<u8> plain = fresh.SentPlain();
    if (c.sent) {
      ASSERT_EQ(plain.size(), 6u);
      // The shift binds tighter than the or, so this joins bytes 4 and 5 into the kind. Six bytes
      // are a header with no payload.
      EXPECT_EQ(plain[4] | plain[5] << 8, 192);
    } else {
      EXPECT_TRUE(plain.empty());
    }
    // Only tour states 0 and 1 move to 1000, and only when the request goes out; a refused start
    // leaves 0 as it was.
    EXPECT_EQ(settings.tourState, c.tourAfter);
    if (c.box) {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].caption, "경고");
      EXPECT_EQ(boxes.boxes[0].text, c.box);
    } else {
      EXPECT_TRUE(boxes.boxes.empty());
    }
  }
}

TEST_F(ServerStartTest, DuplicateShareFoldersGoBeforeAnExistingOneIsTaken) {
  CopyText(settings.shareFolder1, shared.c_str());
  CopyText(settings.shareFolder2, shared.c_str());
  CopyText(settings.shareFolder3, shared.c_str());
  EXPECT_EQ(EnsureShareFolders(), 1);
  EXPECT_STREQ(settings.shareFolder1, shared.c_str());
  EXPECT_STREQ(settings.shareFolder2, "");
  EXPECT_STREQ(settings.shareFolder3, "");

  // With slot 1 empty, the first of the two equal folders is the one kept: slot 2 stays, slot 3 is
  // cleared and nothing moves up into slot 1.
  CopyText(settings.shareFolder1, "");
  CopyText(settings.shareFolder2, empty.c_str());
  CopyText(settings.shareFolder3, empty.c_str());
  EXPECT_EQ(EnsureShareFolders(), 1) << "share folder 2 exists";
  EXPECT_STREQ(settings.shareFolder2, empty.c_str());
  EXPECT_STREQ(settings.shareFolder3, "");
  EXPECT_TRUE(boxes.boxes.empty());
}

// The picker's answers in turn; after the last one it is cancelled.
std::vector<std::string> picks;
std::vector<std::string> titles;
// The title is noted before the list is looked at, so a cancelled call is counted too. Returns 1
// with the path in out, which must have room for 260 bytes, or 0 for a cancel.
int ScriptedPicker(const char* title, char* out) {
  titles.push_back(title);
  if (picks.empty()) return 0;
  CopyText(out, 260, picks.front().c_str());
  picks.erase(picks.begin());
  return 1;
}

TEST_F(ServerStartTest, PickedShareFolderIsAskedForAgainUntilItMayBeShared) {
  FolderPicker saved = folderPicker;
  folderPicker = ScriptedPicker;
  CopyText(engineGlobals.programFolder, "C:\\Pindo");
  CopyText(engineGlobals.windowsFolder, "C:\\windows");
  CopyText(engineGlobals.systemFolder, "C:\\windows\\system32");
  CopyText(engineGlobals.driveRoot, "C:\\");
  CopyText(settings.downloadFolder, empty.c_str());
  // All three slots must be empty, because one existing share folder is enough to return without
  // opening the picker.
  settings.shareFolder1[0] = settings.shareFolder2[0] = settings.shareFolder3[0] = 0;
  // Four refusals in a row, each for another reason and each with its own box, then a folder that
  // passes. That makes four texts and five prompts.
  picks = {"C:\\Pindo", "C:\\windows\\system32", "C:\\", empty, shared};
  titles.clear();
  EXPECT_EQ(EnsureShareFolders(), 1);
  EXPECT_STREQ(settings.shareFolder1, shared.c_str());
  std::vector<std::string> texts;
  for (const CapturedBox& b : boxes.boxes) texts.push_back(b.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Pindo실행 폴더는 공유가 불가능 합니다.",
                                              "윈도우 시스템 폴더는 공유가 불가능 합니다.",
                                              "C:\\드라이브는 공유가 불가능 합니다.\r\n\r\n하위폴더를 공유해 주세요",
                                              "공유폴더와 다운로드폴더가 동일하면 안됩니다."}));
  EXPECT_EQ(titles.size(), 5u);
  EXPECT_EQ(titles[0], "공유할 디렉토리를 지정하세요");

  // A cancel gives up: nothing is taken.
  settings.shareFolder1[0] = 0;
  picks.clear();
  EXPECT_EQ(EnsureShareFolders(), 0);
  EXPECT_STREQ(settings.shareFolder1, "");

  // The download folder: the install folder and a share folder are refused.
  boxes.boxes.clear();
  // Share folder 1 is set again because the cancel left it empty; without it the second pick would
  // not clash with anything.
  CopyText(settings.downloadFolder, "");
  CopyText(settings.shareFolder1, shared.c_str());
  picks = {"C:\\Pindo", shared, empty};
  EXPECT_EQ(EnsureDownloadFolder(), 1);
  EXPECT_STREQ(settings.downloadFolder, empty.c_str());
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "Pindo실행 폴더에는 다운로드가 안됩니다.");
  EXPECT_EQ(boxes.boxes[1].text, "다운로드폴더와 공유폴더가 동일하면 안됩니다.");
  folderPicker = saved;
}

TEST_F(ServerStartTest, ExistingDownloadFolderAsksNothing) {
  CopyText(settings.downloadFolder, empty.c_str());
  EXPECT_EQ(EnsureDownloadFolder(), 1);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
