// The main window's commands: the main menu, the tray menu's items, the context
// menus' items and the two buttons on the main window itself. Logout and exit ask
// first while transfers or a search run.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "client/engine/app_state.h"
#include "client/engine/central_socket.h"
#include "client/engine/engine_globals.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_network.h"
#include "client/engine/portal.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/dialogs.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"
#include "client/ui/result_tabs.h"
#include "client/ui/ui_handlers.h"
#include "client/ui/web_ctrl.h"

namespace {

// 1 when the command may go on: asked only while transfers or a search run.
int ConfirmLeaving(const char* transfersQuestion, const char* searchQuestion) {
  const char* question = nullptr;
  if (CountDownloadsInProgress() || CountUploadsInProgress()) {
    question = transfersQuestion;
  } else if (searchState.searching) {
    question = searchQuestion;
  }
  if (!question) return 1;
  // Ticks run on inside the question and may reach the exit: then nothing follows.
  return AskYesNo(mainWindow, "경고", "%s", question) == ANSWER_YES && !IsExiting();
}

int SelectedTab() { return tabControl ? static_cast<int>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0)) : -1; }

void EmptyTransferList(HWND list, int page) {
  if (!list) return;
  ShowWindow(list, SW_HIDE);
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  if (SelectedTab() == page) ShowWindow(list, SW_SHOW);
}

void ShowHelpPage(const char* page) {
  if (portalView) {
    char url[512];
    SiteUrl(url, sizeof url, page);
    portalView->Navigate2(url, 0, "main");
  }
  if (tabControl) {
    SendMessageA(tabControl, TCM_SETCURSEL, 0, 0);
    ShowTabPage();
  }
}

void Logout() {
  if (!ConfirmLeaving("파일을 전송,다운로드 중입니다. 로그아웃 하시겠습니까?", "검색 중입니다 로그아웃 하시겠습니까?"))
    return;
  if (engineGlobals.loggedIn) SaveUserLists();
  // No page completing from now on may post the logged-out user's login.
  webLoginFlag = 0;
  if (portalView) {
    char url[512];
    PortalUrl(url, sizeof url, "");
    portalView->Navigate2(url);
  }
  engineGlobals.loggedIn = 0;
  // No stop request: the central server learns it when the link closes.
  peerNetwork.notServing = 1;
  SetServerButtons(0);
  StopSearch();
  SetSearchProgress(0, 0);
  // The lists are saved: nothing starts any more. A closing download would start the
  // next waiting file of its uploader (and might ask for a download folder first).
  for (u32 i = 0; records.downloads && i < MAX_DOWNLOADS; ++i)
    if (records.downloads[i].state == DS_WAITING) RemoveDownloadRecord(i);
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    CloseInboundConnection(i);
    CloseOutboundConnection(i);
  }
  CloseCentralSocket();
  // No record stays without its row: the next login reloads the download list, and
  // a later upload of the same file would find an old record with no row to show.
  for (u32 i = 0; records.downloads && i < MAX_DOWNLOADS; ++i) RemoveDownloadRecord(i);
  for (u32 i = 0; records.uploads && i < MAX_UPLOADS; ++i) RemoveUploadRecord(i);
  EmptyTransferList(downloadListView, 3);
  EmptyTransferList(uploadListView, 4);
  appState = APP_LOGIN_DIALOG;
}

void Exit() {
  if (!ConfirmLeaving("파일을 전송,다운로드 중입니다. 종료 하시겠습니까?", "검색 중입니다 종료 하시겠습니까?")) return;
  appState = APP_EXIT_REQUESTED;
}

void ToggleAutoLogin() {
  settings.autoLogin = settings.autoLogin == 1 ? 0 : 1;
  SetAutoLoginMenuCheck(settings.autoLogin);
  SaveSettings();
}

}  // namespace

void OnMainCommand(HWND window, WPARAM wParam) {
  // Once the program is ending, no command starts anything new.
  if (IsExiting()) return;
  switch (LOWORD(wParam)) {
    case 1153: StartSearch(); break;
    case 1170: ShowHelpPage("howto/howto.asp?ltype=1"); break;
    case 40001:
      ShowWindow(window, SW_SHOW);
      ShowWindow(window, SW_RESTORE);
      break;
    case 40003: Exit(); break;
    case 40004: ToggleAutoLogin(); break;
    case 40005: Logout(); break;
    case 40006: SendMessageA(window, WM_CLOSE, 0, 0); break;  // hides it in the tray
    case 40007: RunAboutDialog(); break;
    case 40008: DownloadSelected(SELECT_FILES, nullptr); break;
    case 40009: BrowseUploadPeer(); break;
    case 40010: RemoveSelectedDownloads(); break;
    case 40011: StopSelectedDownloads(); break;
    case 40012: ResendSelectedDownloads(); break;
    case 40013: ShellExecuteA(mainWindow, "open", settings.downloadFolder, nullptr, nullptr, SW_SHOWNORMAL); break;
    case 40014: StopSelectedUploads(); break;
    case 40015: RemoveSelectedUploads(); break;
    case 40016: ShowHelpPage("howto/howto.asp?ltype=4"); break;
    case 40017: BrowseSelectedServer(); break;
    case 40018: DownloadSelected(SELECT_FILES, nullptr); break;
    case 40019: BrowseDownloadPeer(); break;
    case 40021: BrowseResultOwner(); break;
    case 40022: AddSelectedServerAsFriend(); break;
    case 40023: AddBrowsedServerAsFriend(); break;
    case 40024: AddDownloadPeersAsFriends(); break;
    case 40025: AddResultOwnersAsFriends(); break;
    case 40026: AddUploadPeersAsFriends(); break;
    case 40027: BrowseSelectedFriend(); break;
    case 40028: RemoveSelectedFriends(); break;
    case 40029: DownloadTreeFolderWhole(); break;
    case 40030: DownloadTreeFolderFilesOnly(); break;
    case 40031:
      ShowHelpBalloon(100);
      settings.tourState = TOUR_SEARCH_HELP;
      SaveSettings();
      break;
    case 40032:
      HideHelpBalloon();
      settings.tourState = TOUR_OFF;
      SaveSettings();
      break;
    case 40033: DownloadSelected(SELECT_OPEN_FOLDER, nullptr); break;
    case 40034: DownloadSelectedFoldersWhole(); break;
    case 40035: DownloadSelectedFoldersFilesOnly(); break;
    case 40036: AddBrowsedServerAsFriend(); break;
    case 40037: DownloadSelectedToChosenFolder(); break;
    case 40038: DownloadSelectedToChosenFolder(); break;
    case 40039: AddBrowsedServerAsFriend(); break;
    case 40040: DownloadTreeFolderToChosenFolder(); break;
    case 40041: DownloadSelectedFoldersToChosenFolder(); break;
    default: break;
  }
}

void SetAutoLoginMenuCheck(int checked) {
  HMENU menu = GetMenu(mainWindow);
  if (menu) CheckMenuItem(menu, 40004, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}
