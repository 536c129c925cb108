// Stand-ins for the parts of the interface not built yet: the controls of the
// pages, their handlers, and the dialogs.
#include <windows.h>

#include "client/engine/ui_calls.h"
#include "client/ui/main_window.h"
#include "client/ui/ui_handlers.h"

void ClearFolderTreeChoice() {}
void SetAutoLoginMenuCheck(int checked) {
  HMENU menu = GetMenu(mainWindow);
  if (menu) CheckMenuItem(menu, 40004, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

LRESULT OnPageNotify(NMHDR*) { return 0; }
void SelectAllResults(WPARAM) {}
void SelectAllBrowseFiles(WPARAM) {}
void SelectAllDownloads(WPARAM) {}
void SelectAllUploads(WPARAM) {}
void OnResultListClick() {}
void ShowResultListMenu() {}
void ShowBrowseListMenu() {}
void ShowServerListMenu() {}
void ShowFriendListMenu() {}
void ShowDownloadListMenu() {}
void ShowUploadListMenu() {}
