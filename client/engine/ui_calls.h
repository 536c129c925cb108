// The engine's narrow door into the user interface: the values and operations of
// the interface that engine code touches. client/ui/ defines them; the native tests
// link null ones of their own (tests/support/).
#pragma once
#include "client/engine/types.h"

// The main window (HWND), owner of the program's boxes and dialogs; null before it exists.
void* MainWindowHandle();

// Start-up values of the interface that the engine clears.
void ClearSplitterDrag();
void ClearFolderTreeChoice();
void ClearTabSlotMap();

// The login dialog 117, modal, owned by the main window.
void RunLoginDialog();
// The check mark of the main menu's auto-login item.
void SetAutoLoginMenuCheck(int checked);

// The rows of the download and upload lists, found by their record index. The icon
// setters return the list's answer, or -1 when no row has the index.
int SetDownloadRowIcon(u32 index, u32 state);
void RemoveDownloadRow(u32 index);
int SetUploadRowIcon(u32 index, u32 state);
void RemoveUploadRow(u32 index);
// Empties the download list and lists every download record in use again.
void RebuildDownloadList();

// Lists that the engine fills in bulk: drawing held from Begin to End, with room
// for `rows` more rows, then drawn once (at the tick's end when inside a tick).
enum FillList { FILL_BROWSE_FILES = 0, FILL_BROWSE_TREE = 1, FILL_SERVER_LIST = 2 };
void BeginListFill(u32 list, u32 slot, u32 rows);
void EndListFill(u32 list, u32 slot);
// The lists whose drawing the tick's work held are drawn again.
void DrawListsHeldByTick();
// Every held list drawn again now, before a page switch or a modal box.
void DrawHeldListsNow();

// The status line, the credit text and speed icon beside it, and the credit balloon.
void SetStatusLineText(const char* text);
void SetCreditText(const char* text);
void SetSpeedIcon(u32 iconId);
void ShowCreditBalloon();

// The main window's tab control (HWND); null until the controls are built.
void* MainTabControl();

// The search and browse tabs of a result slot. Tree items are the interface's
// handles; a null parent is the tree's root.
void* InsertBrowseTreeItem(u32 slot, void* parentItem, const char* text, int image, int selectedImage, u32 itemData);
// 1 and the selected item's data when the slot's tree has a selection.
int GetBrowseTreeSelection(u32 slot, u32* itemData);
void ClearBrowseFileList(u32 slot);
void AddBrowseFileRow(u32 slot, const char* name, const char* ext, const char* size, int image, u32 itemData);
void InsertSearchRow(u32 slot, u32 position, const char* ownerId, const char* name, const char* ext, const char* size,
                     const char* ping, int image, u32 itemData);
void UpdateResultCountLabel();
void UpdateSelectionSizeLabel();
// The small system-image-list icon of a file of that name, without touching the disk.
u16 LookUpFileIcon(const char* name);

// Download list rows: progress (bytes, speed, percentage and the remaining seconds;
// an unknown time arrives as 0xFFFFFFFF and is shown like any other), and the
// finished row (bytes, "100%", "0:00'00"; the speed stays).
void UpdateDownloadRowProgress(u32 index, u32 remainingSeconds);
void SetDownloadRowDone(u32 index);
// Asks for a download folder when none is set; 1 when there is one.
int EnsureDownloadFolder();
// The result tabs' button area redrawn, and the server-info balloon for a result
// slot: shown while that slot's browse tab is in front and still receiving.
void RedrawResultTabButtons();
void ShowServerInfoBalloon(u32 slot);

// The share-scan dialog's hand-over (the scan thread calls these; the texts are
// copied and take effect on the user-interface thread; the end reaches the dialog
// also when it opens after the scan finished). BeginScanProgress runs on the
// user-interface thread before the scan thread starts.
void BeginScanProgress();
void PostScanFolder(const char* folder, int fileCount);
void PostScanEnd(int fileCount);
// Returns once the share-scan dialog is open, or after `ms` milliseconds.
void WaitForScanDialog(unsigned ms);

// The upload list's rows, found by their record index. A new row: the downloader's
// id (image 1), the file name, the size text, "0", "0.00k", "0%", "0:00'00", "연결중".
void AddUploadRow(u32 index, const char* downloaderId, const char* fileName, const char* sizeText);
// Bytes, speed, percentage and the remaining seconds (0xFFFFFFFF unknown) of the record.
void UpdateUploadRowProgress(u32 index, u32 remainingSeconds);
// The final figures of a complete upload.
void SetUploadRowDone(u32 index);

// Rows of the transfer lists: the status text (column 7) of a download or upload row.
void SetDownloadRowStatus(u32 index, const char* text);
void SetUploadRowStatus(u32 index, const char* text);
// The search progress bar (done of total; a total of 0 puts it at 0). A total of
// exactly 100, as when a search ends, refreshes the count label first.
void SetSearchProgress(i32 done, i32 total);
// The search button (1153) gets its caption "검색" back and is redrawn.
void ResetSearchButton();

// ---- what the central messages show ----
// Brings the main window forward: shown, restored and made the foreground window.
void BringMainWindowForward();
// Shows and restores the main window without making it the foreground window.
void ShowMainWindowRestored();
// The personal-server buttons: serving 1 enables stop (1159) and file-database
// update (1166) and disables start (1158); serving 0 the other way round.
void SetServerButtons(int serving);
// The server-list reload button 1172.
void EnableServerListReload(int enabled);
// The search edit box gets the keyboard focus.
void FocusSearchEdit();

// The server list view: rows carry their server row's index as item data.
void ClearServerListView();
void AddServerListViewRow(u32 rowIndex, const char* ownerId, int image, const char* title, const char* fileCount,
                          const char* sizeText, const char* openTime);
// Ascending open time: the server list's sort order := ascending, sorted by column 4.
void SortServerListByOpenTime();
// The category list beside it.
int CategoryListRowCount();
void SetCategoryListRowText(int row, const char* text);
void ClearCategoryList();
void InsertCategoryListRow(int row, const char* text, int image, u32 itemData);

// The friend list view: rows carry their friend entry's index as item data.
void ClearFriendListView();
void AddFriendListViewRow(const char* id, int image, u32 entryIndex);
// The image of the row whose item data is entryIndex; nothing when no row has it.
void SetFriendRowImage(u32 entryIndex, int image);

// The connect-by-id combobox.
void ClearIdCombo();
void AddIdComboItem(const char* id);

// After an accepted login: the web-login flag is set pending, the banner view opens
// "pindo/clientbanner.asp" and the portal view the portal's root page.
void StartWebViewsAfterLogin();
// The help-tour balloon again, with the text and position it has now.
void ShowTourBalloonAgain();
void HideServerInfoBalloon();
void RedrawTabStrip();
// Closes the browse tab of a result slot with the steps of closing the selected tab.
void CloseResultTabOfSlot(u32 slot);

// The personal server's controls and folders.
// Sends the server-mode request (192), as the start button does.
void StartServerMode();
// 1 when at least one valid share folder is left (the user has been asked), else 0.
int EnsureShareFolders();
// Stores the server title of the settings page.
void SaveServerTitle();
// The settings page's folder edit boxes show the setting again: 0 the download
// folder, 1 to 3 the share folders.
void ShowSettingsFolder(int which);
// The personal server's start button 1158.
void EnableServerStartButton(int enabled);
// The help tour's balloon is hidden.
void HideHelpBalloon();
// The folder picker, owned by the main window: 1 with `out` (260 bytes) set to the
// chosen folder when it exists, 0 when cancelled. Tests put their own in its place.
typedef int (*FolderPicker)(const char* title, char* out);
extern FolderPicker folderPicker;
// The modal share-scan dialog, ended by the scan.
void RunScanDialog();

// Ends the modeless connecting notice (it is hidden, not destroyed).
void CloseConnectingDialog();
