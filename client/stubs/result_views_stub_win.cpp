// Stand-ins for the search and browse tabs' controls until the tabs are built: no
// row or tree item is shown.
#include <windows.h>

#include "client/engine/ui_calls.h"

void* InsertBrowseTreeItem(u32, void*, const char*, int, int, u32) { return nullptr; }
int GetBrowseTreeSelection(u32, u32*) { return 0; }
void ClearBrowseFileList(u32) {}
void AddBrowseFileRow(u32, const char*, const char*, const char*, int, u32) {}
void InsertSearchRow(u32, u32, const char*, const char*, const char*, const char*, const char*, int, u32) {}
void UpdateResultCountLabel() {}
void UpdateSelectionSizeLabel() {}
