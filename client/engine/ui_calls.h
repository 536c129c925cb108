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

// Rows of the transfer lists: the status text (column 7) of a download or upload row.
void SetDownloadRowStatus(u32 index, const char* text);
void SetUploadRowStatus(u32 index, const char* text);
// The search progress bar (done of total).
void SetSearchProgress(i32 done, i32 total);
// The search button (1153) gets its caption "검색" back and is redrawn.
void ResetSearchButton();
