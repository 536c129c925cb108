// Stand-ins for the interface that the central messages show things in, not built
// yet, grouped by area; each group goes when its area lands.
#include "client/engine/ui_calls.h"

// Settings page and personal-server control.
void SetServerButtons(int) {}
void EnableServerListReload(int) {}
void ShowSettingsFolder(int) {}
void EnableServerStartButton(int) {}

// Search and browse tabs.

// Rows of the server, category and friend lists, and the id combobox.
int CategoryListRowCount() { return 0; }
void SetCategoryListRowText(int, const char*) {}
void ClearCategoryList() {}
void InsertCategoryListRow(int, const char*, int, u32) {}
void ClearFriendListView() {}
void AddFriendListViewRow(const char*, int, u32) {}
void SetFriendRowImage(u32, int) {}
void ClearIdCombo() {}
void AddIdComboItem(const char*) {}

// Web views.
void StartWebViewsAfterLogin() {}

// Balloon help.
void ShowTourBalloonAgain() {}
void HideHelpBalloon() {}
void HideServerInfoBalloon() {}

// Tray menu and server title.
void SaveServerTitle() {}
