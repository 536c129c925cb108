// Handlers of the interface that the main window and the subclass procedures call.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "client/engine/types.h"

// Hover, splitter, close box and tour.
void OnMouseMove();
void OnLeftButtonDown();
void OnLeftButtonUp();
void OnRightButtonDown();

void OnMainMove();
void OnMainSize(int clientWidth, int clientHeight);
void OnMainPaint();
// WM_CTLCOLORSTATIC of the main window and the tab control: the background brush, or
// 0 for the default colours.
LRESULT OnCtlColorStatic(HDC dc, HWND control);
void OnDrawItem(DRAWITEMSTRUCT* item);
void OnMainNotify(NMHDR* header);
LRESULT OnPageNotify(NMHDR* header);
void OnEnterKey(WPARAM virtualKey);
void OnMainCommand(HWND window, WPARAM wParam);
void OnPageCommand(WPARAM wParam);
void OnTrayNotify(LPARAM mouseMessage);

// Selection, menus and commands of the lists.
void SelectAllResults(WPARAM virtualKey);
void SelectAllBrowseFiles(WPARAM virtualKey);
void SelectAllDownloads(WPARAM virtualKey);
void SelectAllUploads(WPARAM virtualKey);
void OnResultListClick();
void ShowResultListMenu();
void ShowBrowseListMenu();
void ShowServerListMenu();
void ShowFriendListMenu();
void ShowDownloadListMenu();
void ShowUploadListMenu();
void BrowseSelectedServer();
void BrowseSelectedFriend();
void ResendSelectedDownloads();
void BrowseIdFromCombo();

enum SelectMode { SELECT_FILES = 0, SELECT_FILES_OPEN_FOLDERS = 1, SELECT_OPEN_FOLDER = 2 };
void DownloadSelected(int selectMode, const char* subfolder);
// The same from the list of a given result slot, whichever tab is in front.
void DownloadSelectedOf(u32 slot, int selectMode, const char* subfolder);

// The actions of the context menus on the selected rows.
void RemoveSelectedDownloads();
void StopSelectedDownloads();
void RemoveSelectedUploads();
void StopSelectedUploads();
void RemoveSelectedFriends();
void BrowseResultOwner();
void BrowseDownloadPeer();
void BrowseUploadPeer();
void AddResultOwnersAsFriends();
void AddDownloadPeersAsFriends();
void AddUploadPeersAsFriends();
void AddBrowsedServerAsFriend();
void AddSelectedServerAsFriend();
// Downloads of a browse tab's folders and of a chosen subfolder.
void DownloadSelectedToChosenFolder();
void DownloadTreeFolderWhole();
void DownloadTreeFolderFilesOnly();
void DownloadTreeFolderToChosenFolder();
void DownloadSelectedFoldersWhole();
void DownloadSelectedFoldersFilesOnly();
void DownloadSelectedFoldersToChosenFolder();

// Construction and tear-down of the controls, icons and graphics.
void BuildMainWindowControls();
int MainIconsLoaded();
void TearDownPages();
void DestroyMainIcons();
// The modeless connecting dialog 142, owned by the main window and shown.
void ShowConnectingDialog();
