// The settings page's commands: folder buttons with their refusals, the check boxes
// and comboboxes, the personal server's buttons, the list buttons, the portal
// buttons, and the choice of a download subfolder.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/engine/peer_network.h"
#include "client/engine/portal.h"
#include "client/engine/records.h"
#include "client/engine/server_list.h"
#include "client/engine/tables.h"
#include "client/ui/balloons.h"
#include "client/ui/ui_handlers.h"
#include "settings_fixture.h"

namespace {

// Adds nothing to the fixture, so what a test changes beyond the fixture's own reset, such as
// notServing, loggedIn or tourStep, is put back at the end of that test.
class PageCommandsTest : public SettingsPageFixture {};

// Which setting a folder button changes, and its edit box.
char* FolderOf(int button) {
  // Returns the live buffer, not a copy; a caller that needs the old value has to copy it before
  // the command runs. Ids other than 1154 to 1156 fall through to share folder 3, so pass only the
  // four folder buttons.
  switch (button) {
    case 1154: return settings.downloadFolder;
    case 1155: return settings.shareFolder1;
    case 1156: return settings.shareFolder2;
    default: return settings.shareFolder3;
  }
}
const EditBox& EditOf(int button) {
  switch (button) {
    case 1154: return downloadFolderEdit;
    case 1155: return shareFolder1Edit;
    case 1156: return shareFolder2Edit;
    default: return shareFolder3Edit;
  }
}
// Returns a string, not a pointer into `h`, so the result stays valid when the settings passed in
// are a temporary, as with SavedFolder(Saved(), id).
std::string SavedFolder(const SettingsHead& h, int button) {
  switch (button) {
    case 1154: return h.downloadFolder;
    case 1155: return h.shareFolder1;
    case 1156: return h.shareFolder2;
    default: return h.shareFolder3;
  }
}

// Each row is one click with one scripted pick. A pick is either taken, and then setting, edit box
// and file all change, or it is refused or cancelled, and then none of them does.
TEST_F(PageCommandsTest, FolderButtonsRefuseForbiddenFoldersAndTakeTheRest) {
  const char* DRIVE = "C:\\드라이브는 공유가 불가능 합니다.\r\n\r\n하위폴더를 공유해 주세요";
  struct Case {
    int button;
    const char* pick;  // null: cancelled
    const char* box;   // null: taken (unless cancelled)
  } cases[] = {
      {1154, nullptr, nullptr},
      {1154, "C:\\Pindo", "Pindo실행 폴더에는 다운로드가 안됩니다."},
      {1154, "D:\\two", "다운로드폴더와 공유폴더가 동일하면 안됩니다."},
      {1154, "D:\\new", nullptr},
      {1155, "C:\\Pindo", "Pindo실행 폴더는 공유가 불가능 합니다."},
      {1155, "C:\\windows", "윈도우 시스템 폴더는 공유가 불가능 합니다."},
      {1156, "C:\\windows\\system32", "윈도우 시스템 폴더는 공유가 불가능 합니다."},
      {1155, "C:\\WINDOWS", nullptr},  // compared byte for byte
      {1156, "C:\\", DRIVE},
      {1156, "E:\\", nullptr},  // only the Windows drive's root is refused
      {1157, "D:\\down", "공유폴더와 다운로드폴더가 동일하면 안됩니다."},
      {1156, "D:\\one", "이미 공유한 폴더입니다."},
      {1157, "D:\\two", "이미 공유한 폴더입니다."},
      {1157, "D:\\three", nullptr},
      {1155, "D:\\one\\", nullptr},  // no trailing-backslash folding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.button) + " " + (c.pick ? c.pick : "cancel"));
    // Puts the folders back before each row, so the rows do not depend on each other. "D:\one" is
    // refused for button 1156 because share folder 1 holds it, while "D:\one\" is taken for 1155
    // since the comparison sees a different string.
    SetUpFolders();
    boxes.boxes.clear();
    // Copied into a string now, because FolderOf points at the buffer the command may overwrite.
    std::string before = FolderOf(c.button);
    std::string fileBefore = dir.Read("Pindo.dat");
    // An empty script stands for a cancelled picker.
    PickerScript::Reset(c.pick ? std::vector<std::string>{c.pick} : std::vector<std::string>{});
    // The control id goes in the low word and the notification code in the high word, the layout
    // of a WM_COMMAND wParam.
    OnPageCommand(MAKEWPARAM(c.button, BN_CLICKED));
    // Exactly one opening: after a refusal the button does not offer the picker again, unlike
    // ChooseDownloadSubfolder. It is an ASSERT because the next lines index the first element.
    ASSERT_EQ(PickerScript::titles.size(), 1u);
    EXPECT_EQ(PickerScript::titles[0], c.button == 1154 ? "다운로드 폴더를 지정하세요" : "공유할 폴더를 지정하세요");
    EXPECT_EQ(PickerScript::starts[0], before) << "the picker opens at the folder it replaces";
    bool taken = c.pick && !c.box;
    EXPECT_EQ(Texts(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    if (c.box) {
      EXPECT_EQ(boxes.boxes[0].caption, "경고");
    }
    EXPECT_EQ(FolderOf(c.button), taken ? std::string(c.pick) : before);
    EXPECT_EQ(EditText(EditOf(c.button)), taken ? std::string(c.pick) : before);
    if (taken) {
      EXPECT_EQ(SavedFolder(Saved(), c.button), c.pick);
    } else {
      // The whole file is compared, so a save of any other setting would show up as well.
      EXPECT_EQ(dir.Read("Pindo.dat"), fileBefore) << "nothing saved";
    }
  }
}

// Checks that the tour advances only from the step that waits for the action: share folder 1 moves
// step 1 to 2, share folder 2 leaves step 1 alone, and step 0 stays 0 even for share folder 1.
TEST_F(PageCommandsTest, TheTourMovesOnWithShareFolderOneAndACategory) {
  settings.tourState = TOUR_SETTINGS;
  struct Case {
    int button;
    u32 stepBefore, stepAfter;
  } cases[] = {{1155, 1, 2}, {1156, 1, 1}, {1155, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    tourStep = c.stepBefore;
    PickerScript::Reset({"E:\\music"});
    // Both folders are emptied for each case. Otherwise the first case would leave "E:\music" in
    // share folder 1 and the second would be refused as already shared, so it would no longer test
    // the tour.
    settings.shareFolder1[0] = settings.shareFolder2[0] = 0;
    OnPageCommand(MAKEWPARAM(c.button, BN_CLICKED));
    EXPECT_EQ(tourStep, c.stepAfter);
  }
  tourStep = 3;
  // The category is the index of the entry itself, so index 4 is stored as 4. Choosing it also
  // moves the tour from step 3 to 4.
  SendMessageA(categoryCombo, CB_SETCURSEL, 4, 0);
  OnPageCommand(MAKEWPARAM(1171, CBN_SELCHANGE));
  EXPECT_EQ(settings.serverCategory, 4u);
  EXPECT_EQ(tourStep, 4u);
  settings.tourState = TOUR_OFF;
  tourStep = 3;
  OnPageCommand(MAKEWPARAM(1171, CBN_SELCHANGE));
  EXPECT_EQ(tourStep, 3u) << "no tour, no step";
  tourStep = 0;
}

TEST_F(PageCommandsTest, CheckBoxesTurnOverTheirMarkAndSaveIt) {
  struct Case {
    int id;
    HWND* check;
    u32* value;
    // A pointer to member, so the same field can be read from the settings that Saved() returns.
    u32 SettingsHead::*saved;
  } cases[] = {
      {1160, &autoStartCheck, &settings.autoStartServer, &SettingsHead::autoStartServer},
      {1165, &adultCheck, &settings.adultContent, &SettingsHead::adultContent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    u32 start = *c.value;
    // Two clicks: the first must turn the value over and the second must bring it back, which also
    // leaves the setting as the test found it. The comparison with !start needs a starting value
    // of 0 or 1.
    for (u32 round = 1; round <= 2; ++round) {
      OnPageCommand(MAKEWPARAM(c.id, BN_CLICKED));
      u32 expected = round == 1 ? !start : start;
      EXPECT_EQ(*c.value, expected);
      EXPECT_EQ(Checked(*c.check), expected);
      EXPECT_EQ(Saved().*c.saved, expected);
    }
  }
}

// Switching off clears the folder in the setting, the edit box and the file; switching on enables
// the controls but does not bring the old folder back.
TEST_F(PageCommandsTest, SwitchingAShareFolderEmptiesItEitherWay) {
  // The test counts on share folder 2 being switched on at the start; otherwise the first click
  // would switch it on and every check after it would be reversed.
  ASSERT_EQ(Checked(shareFolder2Check), 1u);
  OnPageCommand(MAKEWPARAM(1163, BN_CLICKED));
  EXPECT_EQ(settings.shareFolder2Enabled, 0u);
  EXPECT_STREQ(settings.shareFolder2, "");
  EXPECT_EQ(EditText(shareFolder2Edit), "");
  // The array counts from 0, so share folder 2 has button 1 and share folder 3 has button 2.
  EXPECT_FALSE(Enabled(shareFolderButtons[1]));
  EXPECT_FALSE(Enabled(shareFolder2Edit.window));
  EXPECT_EQ(Saved().shareFolder2Enabled, 0u);
  EXPECT_STREQ(Saved().shareFolder2, "");

  OnPageCommand(MAKEWPARAM(1163, BN_CLICKED));
  EXPECT_EQ(settings.shareFolder2Enabled, 1u);
  EXPECT_EQ(Checked(shareFolder2Check), 1u);
  EXPECT_TRUE(Enabled(shareFolderButtons[1]));
  EXPECT_TRUE(Enabled(shareFolder2Edit.window));
  EXPECT_STREQ(settings.shareFolder2, "") << "checking again leaves it empty";

  // Filled in by hand, so that the emptying can be seen; an empty folder would pass the check
  // without the command doing anything.
  CopyText(settings.shareFolder3, "D:\\three");
  shareFolder3Edit.SetText("D:\\three");
  OnPageCommand(MAKEWPARAM(1164, BN_CLICKED));
  EXPECT_EQ(settings.shareFolder3Enabled, 0u);
  EXPECT_STREQ(settings.shareFolder3, "");
  EXPECT_FALSE(Enabled(shareFolderButtons[2]));
  EXPECT_STREQ(settings.shareFolder1, "D:\\one") << "the others stay";
}

TEST_F(PageCommandsTest, ComboboxesTakeOnlyASelectionChange) {
  u32 before = settings.uploadLimit;
  // Picks an entry that differs from the present limit, which is the index plus one: a limit of 5
  // selects index 3 for 4, any other selects index 4 for 5. CB_SETCURSEL does not notify the
  // parent, so the handler is called by hand afterwards.
  SendMessageA(uploadLimitCombo, CB_SETCURSEL, before == 5 ? 3 : 4, 0);
  OnPageCommand(MAKEWPARAM(1161, CBN_DROPDOWN));
  EXPECT_EQ(settings.uploadLimit, before) << "other notifications are ignored";
  OnPageCommand(MAKEWPARAM(1161, CBN_SELCHANGE));
  EXPECT_EQ(settings.uploadLimit, before == 5 ? 4u : 5u);
  SendMessageA(uploadLimitCombo, CB_SETCURSEL, 9, 0);
  OnPageCommand(MAKEWPARAM(1161, CBN_SELCHANGE));
  EXPECT_EQ(settings.uploadLimit, 10u) << "the tenth entry";
  EXPECT_EQ(Saved().uploadLimit, 10u);
  SendMessageA(uploadLimitCombo, CB_SETCURSEL, 0, 0);
  OnPageCommand(MAKEWPARAM(1161, CBN_SELCHANGE));
  EXPECT_EQ(settings.uploadLimit, 1u);

  SendMessageA(categoryCombo, CB_SETCURSEL, 6, 0);
  OnPageCommand(MAKEWPARAM(1171, CBN_SELCHANGE));
  EXPECT_EQ(settings.serverCategory, 6u);
  EXPECT_EQ(Saved().serverCategory, 6u);
}

// The buttons change as soon as the request has gone, but notServing stays 0: the stop is only
// asked for here, and the flag waits for the answer.
TEST_F(PageCommandsTest, StopSendsItsRequestAndBringsBackTheStartState) {
  SetServerButtons(1);
  EXPECT_FALSE(Enabled(startServerButton));
  EXPECT_TRUE(Enabled(stopServerButton));
  EXPECT_TRUE(Enabled(rebuildIndexButton));
  peerNetwork.notServing = 0;
  OnPageCommand(MAKEWPARAM(1159, BN_CLICKED));
  EXPECT_EQ(SentKinds(), std::vector<u16>{195});
  EXPECT_TRUE(Enabled(startServerButton));
  EXPECT_FALSE(Enabled(stopServerButton));
  EXPECT_FALSE(Enabled(rebuildIndexButton));
  EXPECT_EQ(peerNetwork.notServing, 0u) << "the central server says when it is off";
  peerNetwork.notServing = 1;
}

TEST_F(PageCommandsTest, StartDisablesItsButtonOnceTheRequestWent) {
  engineGlobals.loggedIn = 1;
  CreateDirectoryA((dir.path() + "\\share").c_str(), nullptr);
  // A real file in a real folder gives the start something to share, and with the tour off no
  // balloon step plays a part.
  dir.Write("share/a.mp3", std::string(10, 'x'));
  CopyText(settings.shareFolder1, (dir.path() + "\\share").c_str());
  settings.tourState = TOUR_OFF;
  OnPageCommand(MAKEWPARAM(1158, BN_CLICKED));
  EXPECT_EQ(SentKinds(), std::vector<u16>{192});
  EXPECT_FALSE(Enabled(startServerButton));
  engineGlobals.loggedIn = 0;
}

// Goes through three ways a rebuild ends early: the server is not running, the share folder has no
// files, or there is no share folder and the picker is cancelled. In the last two nothing is sent.
TEST_F(PageCommandsTest, RebuildIsRefusedWhileNotServingOrWithoutFiles) {
  peerNetwork.notServing = 1;
  OnPageCommand(MAKEWPARAM(1166, BN_CLICKED));
  EXPECT_EQ(Texts(), std::vector<std::string>{"서버모드가 아닙니다.\r\n\r\n서버를 시작하세요"});

  // Serving, but the share folder holds nothing.
  boxes.boxes.clear();
  peerNetwork.notServing = 0;
  std::string empty = dir.path() + "\\empty";
  CreateDirectoryA(empty.c_str(), nullptr);
  CopyText(settings.shareFolder1, empty.c_str());
  // Leaves the empty folder as the share under test, without the fixture's second folder.
  settings.shareFolder2[0] = 0;
  OnPageCommand(MAKEWPARAM(1166, BN_CLICKED));
  EXPECT_EQ(Texts(), std::vector<std::string>{"공유 폴더에 파일이 없습니다."});
  EXPECT_TRUE(SentKinds().empty());

  // No share folder and the picker cancelled: nothing more.
  boxes.boxes.clear();
  // With no share folder left, the command asks for one itself. No pick is scripted, so the picker
  // counts as cancelled and the command ends without a box.
  settings.shareFolder1[0] = 0;
  OnPageCommand(MAKEWPARAM(1166, BN_CLICKED));
  EXPECT_EQ(PickerScript::titles, std::vector<std::string>{"공유할 디렉토리를 지정하세요"});
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(SentKinds().empty());
  peerNetwork.notServing = 1;
}

TEST_F(PageCommandsTest, RebuildScansThenReportsTheNewCounts) {
  peerNetwork.notServing = 0;
  std::string share = dir.path() + "\\share";
  CreateDirectoryA(share.c_str(), nullptr);
  dir.Write("share/a.mp3", std::string(10, 'x'));
  dir.Write("share/b.avi", std::string(20, 'y'));
  CopyText(settings.shareFolder1, share.c_str());
  settings.shareFolder2[0] = 0;
  settings.adultContent = 1;
  settings.serverCategory = 2;
  OnPageCommand(MAKEWPARAM(1166, BN_CLICKED));  // the scan ends its own dialog
  std::vector<u8> plain = link.SentPlain();
  // Must be fatal: the checks below index up to byte 68, which is past the end of a shorter
  // packet.
  ASSERT_EQ(plain.size(), 70u);
  // Two-byte fields with the low byte first; the shift binds tighter than the OR. Kind 194 is
  // therefore the bytes 194 and 0, and the two files written above give the bytes 2 and 0.
  EXPECT_EQ(plain[4] | plain[5] << 8, 194);
  EXPECT_EQ(plain[6] | plain[7] << 8, 2) << "the new file count";
  EXPECT_EQ(plain[14], 1) << "adult content";
  EXPECT_EQ(plain[68], 2) << "category";
  peerNetwork.notServing = 1;
}

TEST_F(PageCommandsTest, PurgingALongListHidesItUntilItsPageIsShown) {
  for (u32 i = 0; i < MAX_DOWNLOADS; ++i) records.downloads[i].state = DS_FREE;
  for (u32 i = 0; i < MAX_UPLOADS; ++i) records.uploads[i].state = US_FREE;
  records.downloadCount = records.uploadCount = 0;
  // The same purge with the list's own page selected and then with another one. Both times the
  // list is long enough to be hidden while it is purged; only on page 3 may it be visible again
  // afterwards.
  for (int page : {3, 0}) {
    SCOPED_TRACE(page);
    SelectTab(page);
    // Shown explicitly, since on page 0 the list would otherwise be hidden before the purge and
    // the check below would prove nothing.
    ShowWindow(downloadListView, SW_SHOW);
    for (u32 i = 0; i < 31; ++i) {
      DownloadRecord& d = records.downloads[i];
      d = DownloadRecord{};
      CopyText(d.uploaderId, "peer");
      CopyText(d.fileName, "f.mp3");
      // Thirty finished records and, last, one stopped record, which the purge has to keep.
      d.state = i == 30 ? DS_STOPPED : DS_COMPLETE;
      AddRow(downloadListView, i);
    }
    // AddRow only fills the list view, so the record count is set to match the 31 rows.
    records.downloadCount = 31;
    OnPageCommand(MAKEWPARAM(1167, BN_CLICKED));
    EXPECT_EQ(Rows(downloadListView), 1) << "only the unfinished one stays";
    EXPECT_EQ(records.downloadCount, 1u);
    EXPECT_EQ(Shown(downloadListView), page == 3);
    // The purge keeps the stopped record, so the test frees it by hand before the second page
    // fills the table again.
    records.downloads[30].state = DS_FREE;
    records.downloadCount = 0;
    SendMessageA(downloadListView, LVM_DELETEALLITEMS, 0, 0);
  }
  // A short list stays shown on any page.
  SelectTab(0);
  ShowWindow(uploadListView, SW_SHOW);
  UploadRecord& u = records.uploads[0];
  u = UploadRecord{};
  CopyText(u.downloaderId, "peer");
  u.state = US_COMPLETE;
  records.uploadCount = 1;
  AddRow(uploadListView, 0);
  OnPageCommand(MAKEWPARAM(1168, BN_CLICKED));
  EXPECT_EQ(Rows(uploadListView), 0);
  EXPECT_EQ(records.uploadCount, 0u);
  EXPECT_TRUE(Shown(uploadListView));
}

TEST_F(PageCommandsTest, ReloadingTheServerListEmptiesItAndAsksAgain) {
  AddRow(serverListView, 0, "a");
  AddRow(serverListView, 1, "b");
  serverList.rowCount = 2;
  // Two rows counted under category 3, so the test sees that the category counts are cleared along
  // with the rows.
  serverList.categoryCounts[3] = 2;
  OnPageCommand(MAKEWPARAM(1172, BN_CLICKED));
  EXPECT_FALSE(Enabled(reloadListButton));
  EXPECT_EQ(Rows(serverListView), 0);
  EXPECT_EQ(serverList.rowCount, 0u);
  EXPECT_EQ(serverList.categoryCounts[3], 0u);
  std::vector<u8> plain = link.SentPlain();
  // Compares the complete packet, kind 19 with six zero bytes, so a wrong length fails as well as
  // a wrong value.
  EXPECT_EQ(plain, Packet(19, std::vector<u8>(6, 0))) << "partition 0, continuation 0";
  // The button stays disabled after the click until this call, which keeps a second request from
  // being started by the user in between.
  EnableServerListReload(1);
  EXPECT_TRUE(Enabled(reloadListButton));
}

TEST_F(PageCommandsTest, PortalButtonsDriveThePortalView) {
  struct Case {
    int id;
    const char* call;
  } cases[] = {{1178, "GoBack"}, {1179, "GoForward"}, {1180, "Stop"}, {1182, "Refresh"}};
  for (const Case& c : cases) {
    OnPageCommand(MAKEWPARAM(c.id, BN_CLICKED));
    EXPECT_EQ(portalView->lastCommand, c.call);
  }
  OnPageCommand(MAKEWPARAM(1181, BN_CLICKED));
  EXPECT_EQ(portalView->lastUrl, std::string(PortalBaseUrl()) + "start.asp");
  EXPECT_EQ(portalView->lastFrame, "main");
  // The credit help button is not a page control.
  portalView->lastUrl.clear();
  OnPageCommand(MAKEWPARAM(1170, BN_CLICKED));
  EXPECT_EQ(portalView->lastUrl, "");
}

// Unlike the folder buttons, this choice repeats the picker after each refusal until a pick is
// accepted or cancelled. It returns 1 for an accepted pick and 0 for a cancel; the download folder
// itself is accepted and gives an empty chosenFolder.
TEST_F(PageCommandsTest, ChosenSubfolderMustLieBeneathTheDownloadFolder) {
  const char* NOT_BENEATH = "다운로드 폴더의 하위폴더를 지정하세요";
  struct Case {
    const char* what;
    const char* download;
    // One pick for each opening of the picker; when they run out, the next opening is a cancel.
    // "D:\Download2" starts with the same letters as "D:\Down" but has no backslash after them, so
    // it is refused and "D:\Down\Music" is used up next.
    std::vector<std::string> picks;
    int result;
    const char* chosen;
    std::vector<std::string> texts;
  } cases[] = {
      {"a sibling with the same start", "D:\\Down", {"D:\\Download2", "D:\\Down\\Music"}, 1, "D:\\Down\\Music",
       {NOT_BENEATH}},
      {"the download folder itself", "D:\\Down", {"D:\\Down"}, 1, "", {}},
      {"cancelled", "D:\\Down", {}, 0, "", {}},
      {"a drive root as download folder", "D:\\", {"D:\\Music"}, 1, "D:\\Music", {}},
      {"only a backslash more", "D:\\Down", {"D:\\Down\\", "D:\\Down\\x"}, 1, "D:\\Down\\x", {NOT_BENEATH}},
      {"install and share folders beneath", "D:\\Down",
       {"D:\\Down\\Pindo", "D:\\Down\\share", "D:\\Down\\ok"}, 1, "D:\\Down\\ok",
       {"Pindo실행 폴더에는 다운로드가 안됩니다.", "다운로드폴더와 공유폴더가 동일하면 안됩니다."}},
      {"refused, then cancelled", "D:\\Down", {"E:\\Other"}, 0, "", {NOT_BENEATH}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.boxes.clear();
    CopyText(settings.downloadFolder, c.download);
    // The program folder and share folder 1 are placed beneath the download folder, so both pass
    // the subfolder test and can only be refused by the rules of their own.
    CopyText(engineGlobals.programFolder, "D:\\Down\\Pindo");
    CopyText(settings.shareFolder1, "D:\\Down\\share");
    // A stale value, so that the empty result expected after a cancel proves the function cleared
    // the buffer.
    CopyText(chosenFolder, "left over");
    PickerScript::Reset(c.picks);
    EXPECT_EQ(ChooseDownloadSubfolder(), c.result);
    EXPECT_STREQ(chosenFolder, c.chosen);
    // One text for each refused pick, in the order of the picks, so a repeated or missing box
    // fails too.
    EXPECT_EQ(Texts(), c.texts);
    ASSERT_FALSE(PickerScript::titles.empty());
    EXPECT_EQ(PickerScript::titles[0], "다운로드 폴더의 하위 폴더를 지정하세요");
    EXPECT_EQ(PickerScript::starts[0], c.download);
  }
}

}  // namespace
