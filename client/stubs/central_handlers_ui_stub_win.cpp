// Stand-ins for the interface that the central messages show things in, not built
// yet, grouped by area; each group goes when its area lands.
#include "client/engine/ui_calls.h"

// Search and browse tabs.

// Rows of the server, category and friend lists, and the id combobox.
void ClearServerListView() {}
void AddServerListViewRow(u32, const char*, int, const char*, const char*, const char*, const char*) {}
void SortServerListByOpenTime() {}
int CategoryListRowCount() { return 0; }
void SetCategoryListRowText(int, const char*) {}
void ClearCategoryList() {}
void InsertCategoryListRow(int, const char*, int, u32) {}
void ClearFriendListView() {}
void AddFriendListViewRow(const char*, int, u32) {}
void SetFriendRowImage(u32, int) {}
void ClearIdCombo() {}
void AddIdComboItem(const char*) {}

