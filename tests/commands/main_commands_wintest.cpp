// The main window's commands: the questions before logout and exit, the logout
// itself, the auto-login item, the help pages, the balloon items, the about box
// and the search button.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/credit.h"
#include "client/engine/peer_network.h"
#include "client/engine/portal.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/ui/balloons.h"
#include "client/ui/ui_handlers.h"
#include "settings_fixture.h"
#include "tests/support/exit_in_modal.h"
#include "tests/support/window_text.h"

namespace {

// The tests compare these texts byte for byte with what the message boxes received, so wording,
// spacing and source encoding must match the program's. Exit and logout differ only in the closing
// words, and each has one text for transfers and one for a search.
const char* TRANSFERS_EXIT = "파일을 전송,다운로드 중입니다. 종료 하시겠습니까?";
const char* SEARCH_EXIT = "검색 중입니다 종료 하시겠습니까?";
const char* TRANSFERS_LOGOUT = "파일을 전송,다운로드 중입니다. 로그아웃 하시겠습니까?";
const char* SEARCH_LOGOUT = "검색 중입니다 로그아웃 하시겠습니까?";

// Each test starts online, logged in, with no downloads and the personal server stopped. The
// tables and flags are globals shared by the tests, so TearDown puts them back as well, whatever
// the test left there.
class MainCommandsTest : public SettingsPageFixture {
 protected:
  void SetUp() override {
    SettingsPageFixture::SetUp();
    for (u32 i = 0; i < MAX_DOWNLOADS; ++i) records.downloads[i].state = DS_FREE;
    records.downloadCount = 0;
    // A folder that exists, so the missing-folder case arises only where a test overrides this.
    CopyText(settings.downloadFolder, dir.path().c_str());
    engineGlobals.loggedIn = 1;
    peerNetwork.notServing = 1;
    appState = APP_ONLINE;
  }
  void TearDown() override {
    searchState.searching = 0;
    for (u32 i = 0; i < MAX_DOWNLOADS; ++i) records.downloads[i].state = DS_FREE;
    records.downloadCount = 0;
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    engineGlobals.loggedIn = 0;
    peerNetwork.notServing = 1;
    appState = APP_LOGIN_DIALOG;
    SettingsPageFixture::TearDown();
  }
  // Calls the handler directly instead of posting WM_COMMAND, so the command, with any question it
  // asks, is over when this returns and its results can be checked at once.
  void Command(WPARAM id) { OnMainCommand(mainWindow, id); }

  // A download of `uploader`'s file in record `index`; connected (open slot) or waiting.
  DownloadRecord& Download(u32 index, u16 state, u64 received = 0) {
    DownloadRecord& d = records.downloads[index];
    // Assigning a fresh record wipes what an earlier case left in the same index.
    d = DownloadRecord{};
    CopyText(d.uploaderId, "peer");
    CopyText(d.fileName, "f.mp3");
    // Loopback, so opening the connection contacts no other machine.
    d.uploaderIp = inet_addr("127.0.0.1");
    d.uploaderPort = 1;
    d.received = received;
    d.state = state;
    // The count goes up without looking at the old state, so an index may be filled only once
    // between resets of the table.
    ++records.downloadCount;
    AddRow(downloadListView, index);
    if (state != DS_WAITING) {
      // A waiting record gets no connection. This is EXPECT rather than ASSERT because the fatal
      // form cannot be used in a function that returns a value.
      EXPECT_EQ(OpenDownloadConnection(d.uploaderIp, d.uploaderPort, index), 1);
    }
    return d;
  }
};

// The answers are the Windows values 6 for Yes and 7 for No. The first row answers No although no
// box is due, so an unwanted question would stop the exit and fail the row. The fourth row has
// both a download and a search and expects only the transfers question, which shows that transfers
// take precedence.
TEST_F(MainCommandsTest, ExitAsksAtMostOneQuestionAndGoesOnlyOnYes) {
  struct Case {
    const char* what;
    bool downloading, searching;
    int answer;
    const char* question;
    bool exits;
  } cases[] = {
      {"nothing runs", false, false, 7, nullptr, true},
      {"a search, answered no", false, true, 7, SEARCH_EXIT, false},
      {"a search, answered yes", false, true, 6, SEARCH_EXIT, true},
      {"a download and a search, answered no", true, true, 7, TRANSFERS_EXIT, false},
      {"a download, answered yes", true, false, 6, TRANSFERS_EXIT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    appState = APP_ONLINE;
    boxes.boxes.clear();
    boxes.answer = c.answer;
    if (c.downloading) Download(0, DS_CONNECTING);
    searchState.searching = c.searching;
    Command(40003);
    EXPECT_EQ(Texts(), c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    if (c.question) {
      EXPECT_EQ(boxes.boxes[0].caption, "경고");
    }
    EXPECT_EQ(appState, c.exits ? APP_EXIT_REQUESTED : APP_ONLINE);
    EXPECT_EQ(searchState.searching, c.searching ? 1u : 0u) << "exit itself stops nothing";
    EXPECT_EQ(CountDownloadsInProgress(), c.downloading ? 1 : 0);
    // SetUp runs once per test, not per row, so the record, count, connections and list rows are
    // cleared here before the next row fills index 0 again.
    records.downloads[0].state = DS_FREE;
    records.downloadCount = 0;
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    SendMessageA(downloadListView, LVM_DELETEALLITEMS, 0, 0);
  }
}

TEST_F(MainCommandsTest, LogoutAnsweredNoChangesNothing) {
  Download(0, DS_CONNECTING);
  boxes.answer = 7;
  Command(40005);
  EXPECT_EQ(Texts(), std::vector<std::string>{TRANSFERS_LOGOUT});
  EXPECT_EQ(engineGlobals.loggedIn, 1u);
  EXPECT_EQ(appState, APP_ONLINE);
  EXPECT_EQ(CountDownloadsInProgress(), 1);
  EXPECT_EQ(Rows(downloadListView), 1);

  // With the download gone only the search is left to ask about. The answer is still No, and the
  // box list is emptied so that it holds just the second question.
  records.downloads[0].state = DS_FREE;
  records.downloadCount = 0;
  CloseOutboundConnection(0);
  boxes.boxes.clear();
  searchState.searching = 1;
  Command(40005);
  EXPECT_EQ(Texts(), std::vector<std::string>{SEARCH_LOGOUT});
  EXPECT_EQ(searchState.searching, 1u);
  EXPECT_EQ(engineGlobals.loggedIn, 1u);
}

// The charge counts whole units only: three units plus 100 bytes take the balance from 100 to 97.
// No answer is set here, so the test relies on the fixture's starting answer letting the logout go
// ahead.
TEST_F(MainCommandsTest, LogoutChargesClosesEverythingAndGoesBackToTheLoginDialog) {
  // One file of the uploader transferring, the next one waiting; the personal server runs.
  Download(0, DS_TRANSFERRING, 3 * CREDIT_UNIT_BYTES + 100);
  Download(1, DS_WAITING);
  AddRow(uploadListView, 0);
  peerNetwork.notServing = 0;
  SetServerButtons(1);
  session->balance = 100;
  webLoginFlag = WEB_LOGIN_PENDING;  // the portal has not completed a page since the login
  SelectTab(3);
  Command(40005);
  EXPECT_EQ(Texts(), std::vector<std::string>{TRANSFERS_LOGOUT});
  std::vector<u16> kinds = SentKinds();
  EXPECT_EQ(kinds, std::vector<u16>{18}) << "the interrupted download is charged, no stop request";
  EXPECT_EQ(session->balance, 97u);
  EXPECT_EQ(peerNetwork.outboundCount, 0u) << "the waiting file's connection is closed too";
  EXPECT_EQ(CountDownloadsInProgress(), 0);
  EXPECT_EQ(records.downloads[0].state, DS_FREE) << "saved, then gone with its row";
  EXPECT_EQ(engineGlobals.loggedIn, 0u);
  EXPECT_EQ(peerNetwork.notServing, 1u);
  EXPECT_TRUE(Enabled(startServerButton));
  EXPECT_FALSE(Enabled(stopServerButton));
  EXPECT_FALSE(Enabled(rebuildIndexButton));
  EXPECT_EQ(Rows(downloadListView), 0);
  EXPECT_EQ(Rows(uploadListView), 0);
  EXPECT_TRUE(Shown(downloadListView)) << "its page is selected";
  EXPECT_FALSE(Shown(uploadListView));
  // The portal returns to the bare base address with no frame name, unlike the help pages, which
  // load into "main".
  EXPECT_EQ(portalView->lastUrl, PortalBaseUrl());
  EXPECT_EQ(portalView->lastFrame, "");
  EXPECT_EQ(webLoginFlag, 0u) << "a page completing after the logout posts nothing";
  EXPECT_EQ(appState, APP_LOGIN_DIALOG);
  EXPECT_EQ(dir.Read("Pindo.dat").size(), SETTINGS_FILE_SIZE) << "the lists were saved";
}

// Logout with a waiting file behind a transferring one and no download folder: the
// closing download starts nothing (no picker opens), and no download or upload
// record stays behind without its row.
TEST_F(MainCommandsTest, LogoutStartsNothingAndKeepsNoRecordWithoutItsRow) {
  Download(0, DS_TRANSFERRING, CREDIT_UNIT_BYTES + 10);
  Download(1, DS_WAITING);
  // SetUp of this class clears only the downloads, so the upload table is cleared here.
  for (u32 i = 0; i < MAX_UPLOADS; ++i) records.uploads[i].state = US_FREE;
  UploadRecord& u = records.uploads[0];
  u = UploadRecord{};
  u.state = US_DISCONNECTED;
  CopyText(u.downloaderId, "other");
  CopyText(u.fileName, "shared.mp3");
  records.uploadCount = 1;
  AddRow(uploadListView, 0, "other");
  // Nothing creates this subfolder, so starting the waiting download would need a folder to be
  // picked.
  CopyText(settings.downloadFolder, (dir.path() + "\\gone").c_str());
  session->balance = 100;
  boxes.answer = 6;
  Command(40005);
  EXPECT_TRUE(PickerScript::titles.empty()) << "no folder picker during the logout";
  EXPECT_EQ(SentKinds(), std::vector<u16>{18}) << "the interrupted download is still charged";
  EXPECT_EQ(peerNetwork.outboundCount, 0u);
  EXPECT_EQ(records.downloadCount, 0u);
  EXPECT_EQ(records.uploadCount, 0u);
  for (u32 i = 0; i < 2; ++i) EXPECT_EQ(records.downloads[i].state, DS_FREE) << i;
  EXPECT_EQ(records.uploads[0].state, US_FREE);
  EXPECT_EQ(Rows(downloadListView), 0);
  EXPECT_EQ(Rows(uploadListView), 0);
  EXPECT_EQ(appState, APP_LOGIN_DIALOG);
  records.uploadCount = 0;
}

// Ticks run on inside the questions of exit and logout, and one may reach the exit:
// a Yes given afterwards neither asks for the exit again nor logs out over the
// released tables.
TEST_F(MainCommandsTest, QuestionOutlivedByTheExitEndsTheCommand) {
  struct Case {
    WPARAM id;
    const char* question;
  } cases[] = {{40003, TRANSFERS_EXIT}, {40005, TRANSFERS_LOGOUT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    appState = APP_ONLINE;
    Download(0, DS_TRANSFERRING, CREDIT_UNIT_BYTES + 10);
    {
      // The block ends the helper's life before the state is checked. The question is read from
      // the helper's own texts, not from Texts().
      ExitDuringFirstBox exitBox(ANSWER_YES);
      Command(c.id);
      EXPECT_EQ(exitBox.texts, std::vector<std::string>{c.question});
    }
    // A plain Yes to the exit question would leave APP_EXIT_REQUESTED, so APP_EXITING shows that
    // the command did not overwrite the later state.
    EXPECT_EQ(appState, APP_EXITING) << "the exit is not asked for a second time";
    EXPECT_EQ(engineGlobals.loggedIn, 1u);
    // One full unit was received, so a logout that went on would have sent a charge.
    EXPECT_TRUE(SentKinds().empty());
    EXPECT_EQ(CountDownloadsInProgress(), 1) << "nothing was closed";
    EXPECT_EQ(Rows(downloadListView), 1);
    records.downloads[0].state = DS_FREE;
    records.downloadCount = 0;
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    SendMessageA(downloadListView, LVM_DELETEALLITEMS, 0, 0);
  }
}

TEST_F(MainCommandsTest, AutoLoginItemTogglesWithItsCheckMark) {
  HMENU menu = GetMenu(mainWindow);
  ASSERT_TRUE(menu);
  settings.autoLogin = 0;
  for (u32 expected : {1u, 0u}) {
    Command(40004);
    EXPECT_EQ(settings.autoLogin, expected);
    // GetMenuState gives -1 for a missing item, which has the MF_CHECKED bit set, so the second
    // round would fail if the item were not there.
    EXPECT_EQ((GetMenuState(menu, 40004, MF_BYCOMMAND) & MF_CHECKED) != 0, expected == 1);
    EXPECT_EQ(Saved().autoLogin, expected);
  }
}

TEST_F(MainCommandsTest, BalloonItemsSetTheTourState) {
  settings.tourState = TOUR_OFF;
  Command(40031);
  EXPECT_EQ(settings.tourState, static_cast<u32>(TOUR_SEARCH_HELP));
  EXPECT_EQ(Saved().tourState, static_cast<u32>(TOUR_SEARCH_HELP));
  Command(40032);
  EXPECT_EQ(settings.tourState, static_cast<u32>(TOUR_OFF));
  EXPECT_EQ(Saved().tourState, static_cast<u32>(TOUR_OFF));
}

TEST_F(MainCommandsTest, HelpOpensInThePortalOnTheFirstPage) {
  struct Case {
    WPARAM id;
    const char* page;
  } cases[] = {{1170, "howto/howto.asp?ltype=1"}, {40016, "howto/howto.asp?ltype=4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Starts away from the first tab, so that index 0 afterwards proves the command switched
    // pages.
    SelectTab(2);
    Command(c.id);
    // The page is appended with no separator, so the base address has to end in one.
    EXPECT_EQ(portalView->lastUrl, std::string(PortalBaseUrl()) + c.page);
    EXPECT_EQ(portalView->lastFrame, "main");
    EXPECT_EQ(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), 0);
  }
}

TEST_F(MainCommandsTest, SearchButtonStopsARunningSearch) {
  searchState.searching = 1;
  Command(1153);
  EXPECT_EQ(searchState.searching, 0u);
}

TEST_F(MainCommandsTest, OpenShowsTheHiddenWindowAndAboutRunsUntilClosed) {
  // Minimized first and then hidden, so the command must both show the window and restore it;
  // showing alone would leave it iconic.
  ShowWindow(mainWindow, SW_MINIMIZE);
  ShowWindow(mainWindow, SW_HIDE);
  Command(40001);
  EXPECT_TRUE(IsWindowVisible(mainWindow));
  EXPECT_FALSE(IsIconic(mainWindow));

  bool found = false;
  // The about box holds Command until it is closed, so a second thread has to find and close it.
  std::thread driver([&] {
    HWND dialog = nullptr;
    // Polls every 25 ms for up to 400 rounds, about 10 seconds, until the dialog exists and is
    // visible.
    for (int i = 0; i < 400 && !(dialog && IsWindowVisible(dialog)); ++i) {
      dialog = FindOwnWindow("#32770", "Pindo정보");
      Sleep(25);
    }
    found = dialog != nullptr;
    // Posted, not sent, so this thread does not wait for the dialog to handle it.
    if (dialog) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  Command(40007);
  // The thread writes found through a reference, so it must have ended before the value is read.
  driver.join();
  EXPECT_TRUE(found);
}

}  // namespace
