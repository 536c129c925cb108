// The engine's narrow door into the user interface: the values and operations of
// the interface that engine code touches. Until a part of the interface exists, a
// stand-in in client/stubs/ answers for it.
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

// The status line, the credit text and speed icon beside it, and the credit balloon.
void SetStatusLineText(const char* text);
void SetCreditText(const char* text);
void SetSpeedIcon(u32 iconId);
void ShowCreditBalloon();

// The main window's tab control (HWND); null until the controls are built.
void* MainTabControl();

// The share-scan dialog's hand-over (the scan thread calls these; the texts are
// copied and take effect on the user-interface thread; the end reaches the dialog
// also when it opens after the scan finished). BeginScanProgress runs on the
// user-interface thread before the scan thread starts.
void BeginScanProgress();
void PostScanFolder(const char* folder, int fileCount);
void PostScanEnd(int fileCount);
// The modal share-scan dialog 119, owned by the main window, ended by the scan.
void RunScanDialog();

// The upload list's rows, found by their record index. A new row: the downloader's
// id (image 1), the file name, the size text, "0", "0.00k", "0%", "0:00'00", "연결중".
void AddUploadRow(u32 index, const char* downloaderId, const char* fileName, const char* sizeText);
void SetUploadRowStatus(u32 index, const char* text);
// Bytes, speed, percentage and the remaining seconds (-1 unknown) of the record.
void UpdateUploadRowProgress(u32 index, i64 remaining);
// The final figures of a complete upload.
void SetUploadRowDone(u32 index);
