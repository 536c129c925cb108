// Stand-ins for what the result slots, the downloads and the browses call in the
// interface until it is built, grouped by area.
#include <windows.h>

#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"

// Search and browse tabs: no row or tree item is shown.
void* InsertBrowseTreeItem(u32, void*, const char*, int, int, u32) { return nullptr; }
int GetBrowseTreeSelection(u32, u32*) { return 0; }
void ClearBrowseFileList(u32) {}
void AddBrowseFileRow(u32, const char*, const char*, const char*, int, u32) {}
void InsertSearchRow(u32, u32, const char*, const char*, const char*, const char*, const char*, int, u32) {}
void RedrawResultTabButtons() {}
void ShowServerInfoBalloon(u32) {}
