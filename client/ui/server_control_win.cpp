// The personal server's start and the folders it needs: the server-mode request,
// and the download and share folders checked or asked for with the folder picker.
#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "client/engine/app_state.h"
#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/edit_box.h"
#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_network.h"
#include "client/engine/personal_server.h"
#include "client/engine/portal.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/server_list.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"
#include "client/ui/result_tabs.h"
#include "client/ui/server_control.h"
#include "client/ui/settings_page.h"
#include "client/ui/ui_handlers.h"
#include "client/ui/web_ctrl.h"

// Lets the user choose and check the download and share folders, starts and stops the personal
// server, and carries out the commands of the page controls. OnPageCommand receives a control's
// command and hands it on to a handler, which typically changes `settings`, saves them and updates
// the field concerned. Folder choices go through PickFolder to `folderPicker`, then through the
// refusal checks, and are stored only after passing both. `folderDialogStartPath` and
// `pickerStartsAtPath` carry the start folder to the dialog's callback. Packets built here for the
// central server are appended to its send buffer and flushed at once.
char chosenFolder[FOLDER_ROOM];
char folderDialogStartPath[FOLDER_ROOM];

namespace {

// Set while a picker should open at `folderDialogStartPath`.
bool pickerStartsAtPath = false;

// Passes the text as an argument of "%s", so a percent sign in it is shown as it stands.
void Warn(const char* text) { ShowOwnedMessage(mainWindow, "경고", "%s", text); }

// Returns 1 with the path in `out`, or 0 with `out` untouched when the user cancels, the item has
// no file system path or the folder does not exist. `out` must have room for FOLDER_ROOM
// characters.
int ShowFolderPicker(const char* title, char* out) {
  BROWSEINFOA info;
  std::memset(&info, 0, sizeof info);
  char display[MAX_PATH] = {};
  info.hwndOwner = mainWindow;
  info.pszDisplayName = display;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
  if (pickerStartsAtPath) info.lpfn = FolderDialogCallback;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  if (!item) return 0;
  char path[MAX_PATH] = {};
  BOOL ok = SHGetPathFromIDListA(item, path);
  // The shell allocated the item list and the caller owns it, so it is freed before either return
  // below.
  CoTaskMemFree(item);
  if (!ok || !DirectoryExists(path)) return 0;
  CopyText(out, FOLDER_ROOM, path);
  return 1;
}

// A tick may reach the exit while the picker is open: what was picked then counts as
// a cancel, and no picker opens once the program is ending.
int PickFolder(const char* title, char* out) {
  // A null `folderPicker` counts as a cancel too.
  if (IsExiting() || !folderPicker) return 0;
  int picked = folderPicker(title, out);
  return IsExiting() ? 0 : picked;
}

// A picker that opens with `start` selected.
int PickFolderFrom(const char* title, const char* start, char* out) {
  // The picker's signature has no place for a start folder, so it travels in these two globals.
  // The flag is cleared afterwards, so that a later plain PickFolder opens without a preselected
  // folder.
  CopyText(folderDialogStartPath, start);
  pickerStartsAtPath = true;
  int picked = PickFolder(title, out);
  pickerStartsAtPath = false;
  return picked;
}

bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool IsShareFolder(const char* path) {
  return Same(path, settings.shareFolder1) || Same(path, settings.shareFolder2) || Same(path, settings.shareFolder3);
}

// Sends a packet that is nothing but its header. When AppendCentralPacket returns null, nothing is
// filled in or flushed.
void SendHeaderOnly(u16 kind) {
  if (u8* p = AppendCentralPacket(PACKET_HEADER_SIZE)) {
    FillHeaderOnlyPacket(p, kind);
    FlushCentralSend();
  }
}

// The refusals of a folder picked as the download folder; true when refused.
bool RefusedForDownloads(const char* path) {
  // A refusal shows its own warning and then reaches the true at the end, so callers need only ask
  // again or stop.
  if (Same(path, engineGlobals.programFolder)) {
    Warn("Pindo실행 폴더에는 다운로드가 안됩니다.");
  } else if (IsShareFolder(path)) {
    Warn("다운로드폴더와 공유폴더가 동일하면 안됩니다.");
  } else {
    return false;
  }
  return true;
}

// The refusals of a folder picked for sharing, but for the other share folders.
bool RefusedForSharing(const char* path) {
  if (Same(path, engineGlobals.programFolder)) {
    Warn("Pindo실행 폴더는 공유가 불가능 합니다.");
  } else if (Same(path, engineGlobals.windowsFolder) || Same(path, engineGlobals.systemFolder)) {
    Warn("윈도우 시스템 폴더는 공유가 불가능 합니다.");
  } else if (Same(path, engineGlobals.driveRoot)) {
    // The drive is named in the text, so this warning needs a format of its own instead of Warn.
    ShowOwnedMessage(mainWindow, "경고", "%s드라이브는 공유가 불가능 합니다.\r\n\r\n하위폴더를 공유해 주세요",
                     engineGlobals.driveRoot);
  } else if (Same(path, settings.downloadFolder)) {
    Warn("공유폴더와 다운로드폴더가 동일하면 안됩니다.");
  } else {
    return false;
  }
  return true;
}

}  // namespace

// PickFolder calls through this pointer, which starts out as the Windows dialog. A replacement
// must keep the contract: 1 with `out` filled, 0 for a cancel.
FolderPicker folderPicker = ShowFolderPicker;

// Returns 1 at once when the download folder exists. Otherwise it asks until an accepted folder is
// picked; 0 means that the user cancelled or the program is ending. The loop tests the stored
// folder again after each pick, so a refused one, which leaves the setting unchanged, brings the
// picker back.
int EnsureDownloadFolder() {
  while (!DirectoryExists(settings.downloadFolder)) {
    char path[FOLDER_ROOM];
    if (!PickFolder("다운로드 폴더를 지정하세요", path)) return 0;
    if (!RefusedForDownloads(path)) {
      CopyText(settings.downloadFolder, path);
      SaveSettings();
      ShowSettingsFolder(0);
    }
  }
  return 1;
}

// Empties duplicates first, so that the lowest numbered copy stays, then makes sure that at least
// one share folder exists. With the same path in all three, folders 2 and 3 are emptied; with
// folder 1 empty and 2 equal to 3, only folder 3 is.
int EnsureShareFolders() {
  if (settings.shareFolder1[0]) {
    if (Same(settings.shareFolder2, settings.shareFolder1)) {
      settings.shareFolder2[0] = 0;
      ShowSettingsFolder(2);
    }
    if (Same(settings.shareFolder3, settings.shareFolder1)) {
      settings.shareFolder3[0] = 0;
      ShowSettingsFolder(3);
    }
  }
  // Folder 2 may have been emptied just above; the test of its first character keeps two empty
  // folders from counting as duplicates.
  if (settings.shareFolder2[0] && Same(settings.shareFolder3, settings.shareFolder2)) {
    settings.shareFolder3[0] = 0;
    ShowSettingsFolder(3);
  }
  if (DirectoryExists(settings.shareFolder1) || DirectoryExists(settings.shareFolder2) ||
      DirectoryExists(settings.shareFolder3))
    return 1;
  // The comparison with the other share folders is not needed here: folders 2 and 3 have just
  // failed DirectoryExists, while the default picker returns existing folders only.
  while (!DirectoryExists(settings.shareFolder1)) {
    char path[FOLDER_ROOM];
    if (!PickFolder("공유할 디렉토리를 지정하세요", path)) return 0;
    if (!RefusedForSharing(path)) {
      CopyText(settings.shareFolder1, path);
      SaveSettings();
      ShowSettingsFolder(1);
    }
  }
  return 1;
}

// The checks come first, so a start that is turned away leaves the settings, the tour and the
// button as they were. The start button is disabled after the request, which keeps a second click
// from sending another; SetServerButtons or EnableServerStartButton can turn it on again.
void StartServerMode() {
  if (!engineGlobals.loggedIn) return;
  if (!HasShareableFiles(settings.shareFolder1, settings.shareFolder2, settings.shareFolder3)) {
    Warn("공유 폴더에 파일이 없습니다.\r\n\r\n파일이 하나 이상 있어야 서버를 시작할 수 있습니다.");
    return;
  }
  if (settings.tourState == 0 || settings.tourState == 1) {
    HideHelpBalloon();
    settings.tourState = TOUR_OFF;
    SaveSettings();
  }
  SaveServerTitle();
  SendHeaderOnly(PK_SERVER_MODE_REQUEST);
  EnableServerStartButton(0);
}

int CALLBACK FolderDialogCallback(HWND picker, UINT message, LPARAM, LPARAM) {
  if (message == BFFM_INITIALIZED) {
    RECT client;
    GetClientRect(picker, &client);
    // Half the screen less half the dialog: a screen width of 1920 and a client width of 320 give
    // x = 960 - 160 = 800.
    int x = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - (client.right - client.left) / 2;
    int y = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - (client.bottom - client.top) / 2;
    SetWindowPos(picker, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // TRUE says that the last argument is a path string and not an item list.
    SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folderDialogStartPath));
  }
  return 0;
}

namespace {

// Beneath the download folder: its path, a backslash (unless the path already ends
// in one, as a drive root does), and more after it.
bool IsBeneath(const char* path, const char* folder) {
  // The character after the common part decides. With folder "C:\Down" (n = 7), "C:\Down\a"
  // passes, but "C:\Downloads" has 'l' at index 7 and fails. With "C:\" (n = 3) the backslash is
  // already inside the prefix, so "C:\a" needs only a character at index 3.
  size_t n = std::strlen(folder);
  if (std::strncmp(path, folder, n) != 0) return false;
  if (n > 0 && folder[n - 1] == '\\') return path[n] != 0;
  return path[n] == '\\' && path[n + 1] != 0;
}

}  // namespace

// Clears `chosenFolder` first, so a cancel leaves it empty as well; only the return value tells a
// cancel from a choice of the download folder itself. A folder that is elsewhere or refused is
// followed by a warning and a new picker.
int ChooseDownloadSubfolder() {
  chosenFolder[0] = 0;
  for (;;) {
    char path[FOLDER_ROOM];
    if (!PickFolderFrom("다운로드 폴더의 하위 폴더를 지정하세요", settings.downloadFolder, path)) return 0;
    if (Same(path, settings.downloadFolder)) {
      chosenFolder[0] = 0;
      return 1;
    }
    // The picker merely opens at the download folder and lets the user leave it, so the place of
    // the pick is checked here.
    if (!IsBeneath(path, settings.downloadFolder)) {
      Warn("다운로드 폴더의 하위폴더를 지정하세요");
    } else if (!RefusedForDownloads(path)) {
      CopyText(chosenFolder, path);
      return 1;
    }
  }
}

// ---- the settings page's controls ----

void ShowSettingsFolder(int which) {
  switch (which) {
    case 0: downloadFolderEdit.SetText(settings.downloadFolder); break;
    case 1: shareFolder1Edit.SetText(settings.shareFolder1); break;
    case 2: shareFolder2Edit.SetText(settings.shareFolder2); break;
    case 3: shareFolder3Edit.SetText(settings.shareFolder3); break;
    default: break;
  }
}

// Does nothing while the button has not been made, so it may be called before the page is built.
void EnableServerStartButton(int enabled) {
  if (startServerButton) EnableWindow(startServerButton, enabled ? TRUE : FALSE);
}

// Start is the opposite of stop and rebuild: while serving, only the latter two can be pressed.
void SetServerButtons(int serving) {
  if (startServerButton) EnableWindow(startServerButton, serving ? FALSE : TRUE);
  if (stopServerButton) EnableWindow(stopServerButton, serving ? TRUE : FALSE);
  if (rebuildIndexButton) EnableWindow(rebuildIndexButton, serving ? TRUE : FALSE);
}

void EnableServerListReload(int enabled) {
  if (reloadListButton) EnableWindow(reloadListButton, enabled ? TRUE : FALSE);
}

namespace {

// Asks once, unlike EnsureDownloadFolder: after a cancel or a refusal the old folder stays.
void OnDownloadFolderButton() {
  char path[FOLDER_ROOM];
  if (!PickFolderFrom("다운로드 폴더를 지정하세요", settings.downloadFolder, path)) return;
  if (!RefusedForDownloads(path)) {
    CopyText(settings.downloadFolder, path);
    SaveSettings();
    ShowSettingsFolder(0);
  }
}

// which: 1 to 3.
void OnShareFolderButton(int which) {
  // `which` counts from 1 and the array from 0, so share folder 3 is folders[2].
  char* folders[3] = {settings.shareFolder1, settings.shareFolder2, settings.shareFolder3};
  char* folder = folders[which - 1];
  char path[FOLDER_ROOM];
  if (!PickFolderFrom("공유할 폴더를 지정하세요", folder, path)) return;
  bool otherShare = false;
  // The folder's own place is skipped, so picking the same folder again is accepted.
  for (int i = 0; i < 3; ++i)
    if (i != which - 1 && Same(path, folders[i])) otherShare = true;
  if (RefusedForSharing(path)) return;
  if (otherShare) {
    Warn("이미 공유한 폴더입니다.");
    return;
  }
  // `folder` is a plain pointer and carries no array size, so the room is passed explicitly.
  CopyText(folder, FOLDER_ROOM, path);
  SaveSettings();
  ShowSettingsFolder(which);
  // The help tour moves on only once a first share folder has really been stored.
  if (which == 1 && settings.tourState == TOUR_SETTINGS && tourStep == 1) ShowHelpBalloon(2);
}

void OnStopServerButton() {
  SendHeaderOnly(PK_SERVER_MODE_STOP);
  SetServerButtons(0);
}

void OnRebuildButton() {
  if (peerNetwork.notServing) {
    Warn("서버모드가 아닙니다.\r\n\r\n서버를 시작하세요");
    return;
  }
  if (!EnsureShareFolders()) return;
  if (!HasShareableFiles(settings.shareFolder1, settings.shareFolder2, settings.shareFolder3)) {
    Warn("공유 폴더에 파일이 없습니다.");
    return;
  }
  StartShareScan(settings.shareFolder1, settings.shareFolder2, settings.shareFolder3);
  RunShareScanDialog();
  // The program may have begun to end while the dialog ran; the title and the server information
  // are then left alone.
  if (IsExiting()) return;
  SaveServerTitle();
  // Built only now, so it carries the new counts.
  SendServerModeInfo();
}

// The check box's mark turned over; the new mark (1 checked).
u32 ToggleCheck(HWND check) {
  // The page's check boxes are BS_CHECKBOX controls, which do not change their own mark on a
  // click, so it is turned over here.
  u32 mark = SendMessageA(check, BM_GETCHECK, 0, 0) == BST_CHECKED ? 0 : 1;
  SendMessageA(check, BM_SETCHECK, mark ? BST_CHECKED : BST_UNCHECKED, 0);
  return mark;
}

// which: 2 or 3. Either way the folder is emptied.
void OnShareFolderSwitch(int which) {
  HWND check = which == 2 ? shareFolder2Check : shareFolder3Check;
  u32 mark = ToggleCheck(check);
  (which == 2 ? settings.shareFolder2Enabled : settings.shareFolder3Enabled) = mark;
  EditBox& edit = which == 2 ? shareFolder2Edit : shareFolder3Edit;
  EnableWindow(shareFolderButtons[which - 1], mark ? TRUE : FALSE);
  if (edit.window) EnableWindow(edit.window, mark ? TRUE : FALSE);
  (which == 2 ? settings.shareFolder2 : settings.shareFolder3)[0] = 0;
  // The edit box is emptied together with the setting, so that the page does not show a folder
  // that is no longer shared.
  edit.SetText("");
  SaveSettings();
}

i32 SelectedIndex(HWND combo) { return static_cast<i32>(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }

void OnUploadLimitChosen() {
  i32 index = SelectedIndex(uploadLimitCombo);
  if (index < 0) return;  // no selection
  // Row 0 stands for a limit of 1 and row 9 for a limit of 10.
  u32 limit = static_cast<u32>(index) + 1;
  settings.uploadLimit = limit > UPLOAD_LIMIT_MAX ? UPLOAD_LIMIT_MAX : limit;
  SaveSettings();
}

void OnCategoryChosen() {
  // No selection is -1, which becomes 4294967295 as a u32 and so falls under the out-of-range case
  // that gives category 0.
  u32 index = static_cast<u32>(SelectedIndex(categoryCombo));
  settings.serverCategory = index >= SERVER_CATEGORY_COUNT ? 0 : index;
  SaveSettings();
  if (settings.tourState == TOUR_SETTINGS && tourStep == 3) ShowHelpBalloon(4);
}

int SelectedTab() { return tabControl ? static_cast<int>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0)) : -1; }

// A long list is hidden while its rows go, and shown again with its page.
void PurgeList(HWND list, void (*purge)(), int page) {
  if (list && SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) >= 30) ShowWindow(list, SW_HIDE);
  purge();
  // The list is shown again only if its own page is selected; otherwise it would appear over
  // another page.
  if (list && SelectedTab() == page) ShowWindow(list, SW_SHOW);
}

void OpenDownloadFolder() {
  ShellExecuteA(mainWindow, "open", settings.downloadFolder, nullptr, nullptr, SW_SHOWNORMAL);
}

// The button is disabled and the old rows are dropped before the request goes out, so the answer
// fills an empty list.
void OnReloadServerList() {
  EnableServerListReload(0);
  if (serverListView) SendMessageA(serverListView, LVM_DELETEALLITEMS, 0, 0);
  ClearServerRows();
  if (u8* p = AppendCentralPacket(PK_SERVER_LIST_REQUEST_SIZE)) {
    FillServerListRequest(p, 0, 0);
    FlushCentralSend();
  }
}

void OnRefreshBrowseTab() {
  u32 slot = GetCurrentFilledSlot();
  if (slot >= RESULT_SLOT_COUNT) return;
  const ResultSlot& s = resultSlots[slot];
  // Only a browse that has ended is repeated; one still running is left to finish.
  if (s.mode != RS_BROWSE || s.browseState != BS_ENDED) return;
  UserId owner;
  // OpenBrowseTab gets a copy and not a pointer into the slot, so the id stays valid even if the
  // slot changes during the call.
  CopyText(owner, s.ownerId);
  OpenBrowseTab(owner);
}

}  // namespace

// The low word of `wParam` is the control's id and the high word its notification code. The ids
// must match those given to the controls when they are made, such as 1154 to 1158 in
// BuildSettingsPage.
void OnPageCommand(WPARAM wParam) {
  if (IsExiting()) return;
  u32 id = LOWORD(wParam);
  u32 code = HIWORD(wParam);
  switch (id) {
    case 1154: OnDownloadFolderButton(); break;
    case 1155: OnShareFolderButton(1); break;
    case 1156: OnShareFolderButton(2); break;
    case 1157: OnShareFolderButton(3); break;
    case 1158: StartServerMode(); break;
    case 1159: OnStopServerButton(); break;
    case 1160:
      settings.autoStartServer = ToggleCheck(autoStartCheck);
      SaveSettings();
      break;
    case 1161:
      // A combobox also reports focus changes and the opening of its list; only a changed
      // selection counts.
      if (code == CBN_SELCHANGE) OnUploadLimitChosen();
      break;
    case 1162: FilterSearchResults(); break;
    case 1163: OnShareFolderSwitch(2); break;
    case 1164: OnShareFolderSwitch(3); break;
    case 1165:
      settings.adultContent = ToggleCheck(adultCheck);
      SaveSettings();
      break;
    case 1166: OnRebuildButton(); break;
    case 1167: PurgeList(downloadListView, PurgeCompletedDownloads, 3); break;
    case 1168: PurgeList(uploadListView, PurgeFinishedUploads, 4); break;
    case 1169: OpenDownloadFolder(); break;
    case 1171:
      if (code == CBN_SELCHANGE) OnCategoryChosen();
      break;
    case 1172: OnReloadServerList(); break;
    case 1173: FilterServerList(); break;
    case 1174: FilterBrowseFiles(); break;
    case 1175:
      if (session && session->ownId[0]) {
        UserId own;
        CopyText(own, session->ownId);
        OpenBrowseTab(own);
      }
      break;
    case 1176: BrowseIdFromCombo(); break;
    case 1177: OnRefreshBrowseTab(); break;
    case 1178:
      if (portalView) portalView->GoBack();
      break;
    case 1179:
      if (portalView) portalView->GoForward();
      break;
    case 1180:
      if (portalView) portalView->Stop();
      break;
    case 1181:
      if (portalView) {
        char url[512];
        PortalUrl(url, sizeof url, "start.asp");
        portalView->Navigate2(url, 0, "main");
      }
      break;
    case 1182:
      if (portalView) portalView->Refresh();
      break;
    default: break;  // 1170 and everything else: not a page control
  }
}
