// Context menus of the lists and folder trees, Ctrl+A in the lists, and the
// selection label after a click in a result list.
#include <windows.h>
#include <commctrl.h>

#include "client/engine/helpers.h"
#include "client/engine/result_slots.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/resources/resource.h"
#include "client/ui/controls.h"
#include "client/ui/layout.h"
#include "client/ui/list_views.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"
#include "client/ui/result_tabs.h"
#include "client/ui/ui_handlers.h"

// Opens the right-click menus of the lists and folder trees, and selects whole lists on Ctrl+A. A
// menu opens only when there is something to act on; ShowListMenu then loads it, grays the items
// that need a download folder and hands it to menuTracker. With the default tracker the chosen
// item is not returned here but reaches the main window as WM_COMMAND. That is why treeMenuFolder
// keeps the clicked folder after the menu has closed.
u32 treeMenuFolder = NONE_INDEX;
MenuTracker menuTracker = TrackMenuAtCursor;

namespace {

// The "폴더지정 받기" items, grayed while the download folder is missing.
const UINT CHOSEN_FOLDER_ITEMS[] = {40037, 40038, 40040, 40041};
const WPARAM KEY_A = 65;

// The menu is loaded anew at each call, so items grayed once do not stay gray after the folder has
// come back.
void ShowListMenu(u32 menuId) {
  HMENU menu = LoadMenuA(moduleInstance, MAKEINTRESOURCEA(menuId));
  if (!menu) return;
  HMENU popup = GetSubMenu(menu, 0);
  if (popup) {
    // EnableMenuItem changes nothing for an id the popup lacks, so one list of ids serves every
    // menu opened here.
    if (!DirectoryExists(settings.downloadFolder))
      for (UINT id : CHOSEN_FOLDER_ITEMS) EnableMenuItem(popup, id, MF_BYCOMMAND | MF_GRAYED);
    menuTracker(popup, menuId);
  }
  // The popup belongs to the loaded menu and is freed with it, so a tracker must not keep the
  // handle.
  DestroyMenu(menu);
}

bool HasSelection(HWND list) { return list && SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) > 0; }

// The high bit of GetAsyncKeyState means that Ctrl is down at this moment; the other bits are
// ignored.
bool ControlA(WPARAM key) { return key == KEY_A && (GetAsyncKeyState(VK_CONTROL) & 0x8000); }

void SelectEveryRow(HWND list) {
  if (!list) return;
  int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    LVITEMA item = {};
    // Focus can rest on one row only, so it ends on the last one.
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
}

}  // namespace

void TrackMenuAtCursor(HMENU popup, u32) {
  POINT at = {};
  GetCursorPos(&at);
  // Without the foreground, a click outside the popup would not close it.
  SetForegroundWindow(mainWindow);
  TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, mainWindow, nullptr);
  SetForegroundWindow(mainWindow);
}

void ClearFolderTreeChoice() { treeMenuFolder = NONE_INDEX; }

void ShowResultListMenu() {
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return;
  UpdateSelectionSizeLabel();
  if (HasSelection(resultLists[slot])) ShowListMenu(IDM_RESULT_LIST);
}

void ShowBrowseListMenu() {
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return;
  UpdateSelectionSizeLabel();
  switch (GetBrowseSelectionKind(slot)) {
    case 1: ShowListMenu(IDM_BROWSE_FOLDERS); break;
    case 2: ShowListMenu(IDM_BROWSE_FILES); break;
    default: break;
  }
}

void ShowFolderTreeMenu(u32 slot) {
  // Cleared first, so that each early return below leaves no folder from an earlier click.
  treeMenuFolder = NONE_INDEX;
  if (slot >= RESULT_SLOTS || !folderTrees[slot]) return;
  HWND tree = folderTrees[slot];
  TVHITTESTINFO hit = {};
  if (!readCursor(&hit.pt)) return;
  // TVM_HITTEST takes client coordinates, while the cursor position is in screen coordinates.
  ScreenToClient(tree, &hit.pt);
  HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (!item) return;
  TVITEMA data = {};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  if (!SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data))) return;
  treeMenuFolder = static_cast<u32>(data.lParam);
  if (treeMenuFolder != NONE_INDEX) ShowListMenu(IDM_FOLDER_TREE);
}

void ShowServerListMenu() {
  if (HasSelection(serverListView)) ShowListMenu(IDM_SERVER_LIST);
}
void ShowFriendListMenu() {
  if (HasSelection(friendListView)) ShowListMenu(IDM_FRIEND_LIST);
}
void ShowDownloadListMenu() {
  if (HasSelection(downloadListView)) ShowListMenu(IDM_DOWNLOAD_LIST);
}
void ShowUploadListMenu() {
  if (HasSelection(uploadListView)) ShowListMenu(IDM_UPLOAD_LIST);
}

void SelectAllResults(WPARAM key) {
  if (!ControlA(key)) return;
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return;
  SelectEveryRow(resultLists[slot]);
  UpdateSelectionSizeLabel();
}

void SelectAllBrowseFiles(WPARAM key) {
  if (!ControlA(key)) return;
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return;
  // This selects the folder rows of the browse list as well as its files.
  SelectEveryRow(browseLists[slot]);
  UpdateSelectionSizeLabel();
}

void SelectAllDownloads(WPARAM key) {
  if (ControlA(key)) SelectEveryRow(downloadListView);
}

void SelectAllUploads(WPARAM key) {
  if (ControlA(key)) SelectEveryRow(uploadListView);
}

void OnResultListClick() { UpdateSelectionSizeLabel(); }
