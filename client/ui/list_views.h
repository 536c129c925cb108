// The page lists: column sorting, the category filter of the server list, the
// browse tab's folder listing, row colours and progress bars, context menus.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "client/engine/types.h"

// Comparisons handed to LVM_SORTITEMS with the clicked column as the sort
// parameter; the result follows the list's direction flag (main_layout.h).
int CALLBACK CompareServerRows(LPARAM row1, LPARAM row2, LPARAM column);
int CALLBACK CompareFriendRows(LPARAM entry1, LPARAM entry2, LPARAM column);
int CALLBACK CompareSearchRows(LPARAM record1, LPARAM record2, LPARAM column);
int CALLBACK CompareBrowseRows(LPARAM data1, LPARAM data2, LPARAM column);

// Custom draw of the transfer lists' percentage bars and the server list's marks.
LRESULT DrawDownloadProgressCell(NMLVCUSTOMDRAW* draw);
LRESULT DrawUploadProgressCell(NMLVCUSTOMDRAW* draw);
LRESULT ColorServerListRow(NMLVCUSTOMDRAW* draw);

// Refills the server list with the rows of category list row `row` (0 all).
void FilterServerListByCategory(int row);
// Lists a browse tab's folder: its sub-folders, then its files (every file for
// the "모든파일" item), and refreshes the labels.
void ListBrowseFolder(u32 slot, u32 folder);

// The folder of the tree item on which the folder menu was last opened; 0xFFFF none.
extern u32 treeMenuFolder;
void ShowFolderTreeMenu(u32 slot);

// Shows a loaded pop-up (of menu resource menuId, resource.h) at the cursor, owned
// by the main window, until it ends. Tests put their own in its place to see which
// menu would open and how.
typedef void (*MenuTracker)(HMENU popup, u32 menuId);
extern MenuTracker menuTracker;
void TrackMenuAtCursor(HMENU popup, u32 menuId);
