// The interface side, the tray icon and the clock of the engine for native test
// builds: the list rows, the status and credit controls and the tray do nothing;
// the clock is monotonic.
#include <chrono>
#include <cstdarg>

#include "client/engine/clock.h"
#include "client/engine/tray_icon.h"
#include "client/engine/ui_calls.h"

// Answers the engine's calls into the interface in one of three ways: an empty body, a fixed
// value, or one text line pushed to interfaceTrace, where a test can check which calls came and in
// what order. The lines are built by Trace from the function's own name and the arguments. The
// category list alone keeps a live row count, so code that counts its rows before inserting gets a
// consistent answer. Nothing here empties interfaceTrace or sets that count back between tests.
u32 PlatformClockMs() {
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the value wraps after 2^32 ms, about 49.7 days. Only
  // differences mean anything, and unsigned subtraction keeps them right across the wrap: 5 -
  // 4294967290 gives 11.
  return static_cast<u32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int SetDownloadRowIcon(u32, u32) { return -1; }
void RemoveDownloadRow(u32) {}
int SetUploadRowIcon(u32, u32) { return -1; }
void RemoveUploadRow(u32) {}
void RebuildDownloadList() {}
void BeginListFill(u32, u32, u32) {}
void EndListFill(u32, u32) {}
void DrawListsHeldByTick() {}
void DrawHeldListsNow() {}
void SetUploadRowStatus(u32, const char*) {}
void AddUploadRow(u32, const char*, const char*, const char*) {}
void SetUploadRowDone(u32) {}
void SetSearchProgress(i32, i32) {}
void SetStatusLineText(const char*) {}
void SetCreditText(const char*) {}
void SetSpeedIcon(u32) {}
void ShowCreditBalloon() {}
void* MainTabControl() { return nullptr; }

TrayIcon trayIcon;
int TrayIcon::Remove() { return 1; }
int TrayIcon::SetTip(const char*) { return 1; }
int TrayIcon::Add(u32, void*, const char*) { return 1; }

// The share-scan dialog's hand-over: no dialog.
void BeginScanProgress() {}
void PostScanFolder(const char*, int) {}
void PostScanEnd(int) {}
// Returns at once whatever the argument, since there is no dialog to wait for.
void WaitForScanDialog(unsigned) {}

// ---- what the central messages show: recorded in interfaceTrace ----
#include <cstdio>
#include <string>

#include "tests/support/interface_trace.h"

namespace {
// Declared apart from its definition because GCC takes the attribute on a declaration only. It has
// the compiler check each call's arguments against the format.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  // A longer line is cut to 511 characters plus the terminator, so expected texts must stay below
  // that.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  interfaceTrace.push_back(line);
}
// Rows inserted since the last ClearCategoryList.
int categoryRows = 0;
}  // namespace

void BringMainWindowForward() { Trace("BringMainWindowForward"); }
// The text goes straight to %s, so it must not be null.
void SetDownloadRowStatus(u32 index, const char* text) { Trace("SetDownloadRowStatus %u %s", index, text); }
void ShowMainWindowRestored() { Trace("ShowMainWindowRestored"); }
void SetServerButtons(int serving) { Trace("SetServerButtons %d", serving); }
void EnableServerListReload(int enabled) { Trace("EnableServerListReload %d", enabled); }
void FocusSearchEdit() { Trace("FocusSearchEdit"); }
void ClearServerListView() { Trace("ClearServerListView"); }
void AddServerListViewRow(u32 row, const char* owner, int image, const char* title, const char* files,
                          const char* size, const char* openTime) {
  // The bars keep empty columns visible: row 2, owner "kim", image 1, title "A", no files, size
  // "5" and time "9" give "AddServerListViewRow 2 kim 1 A||5|9".
  Trace("AddServerListViewRow %u %s %d %s|%s|%s|%s", row, owner, image, title, files, size, openTime);
}
void SortServerListByOpenTime() { Trace("SortServerListByOpenTime"); }
// Leaves no trace line, so counting rows does not disturb the recorded order.
int CategoryListRowCount() { return categoryRows; }
void SetCategoryListRowText(int row, const char* text) { Trace("SetCategoryListRowText %d %s", row, text); }
void ClearCategoryList() {
  categoryRows = 0;
  Trace("ClearCategoryList");
}
void InsertCategoryListRow(int row, const char* text, int image, u32 data) {
  // Counts calls, not positions: two inserts at row 0 make 2 rows.
  ++categoryRows;
  Trace("InsertCategoryListRow %d %s %d %u", row, text, image, data);
}
void ClearFriendListView() { Trace("ClearFriendListView"); }
void AddFriendListViewRow(const char* id, int image, u32 index) { Trace("AddFriendListViewRow %s %d %u", id, image, index); }
void SetFriendRowImage(u32 index, int image) { Trace("SetFriendRowImage %u %d", index, image); }
void ClearIdCombo() { Trace("ClearIdCombo"); }
void AddIdComboItem(const char* id) { Trace("AddIdComboItem %s", id); }
void StartWebViewsAfterLogin() { Trace("StartWebViewsAfterLogin"); }
void ShowTourBalloonAgain() { Trace("ShowTourBalloonAgain"); }
void HideServerInfoBalloon() { Trace("HideServerInfoBalloon"); }
void RedrawTabStrip() { Trace("RedrawTabStrip"); }
void CloseResultTabOfSlot(u32 slot) { Trace("CloseResultTabOfSlot %u", slot); }
void StartServerMode() { Trace("StartServerMode"); }
int EnsureShareFolders() {
  Trace("EnsureShareFolders");
  return 0;
}
void SaveServerTitle() { Trace("SaveServerTitle"); }
FolderPicker folderPicker = nullptr;
void RunScanDialog() { Trace("RunScanDialog"); }
void* MainWindowHandle() { return nullptr; }
void CloseConnectingDialog() { Trace("CloseConnectingDialog"); }

// The peer network's connections are Win32 only: natively no browse connection starts.
#include "client/engine/search_probes.h"
int OpenBrowseConnection(u32, u16, u16, const char*) { return 0; }

// ---- the search and browse tabs and the download rows ----
void* InsertBrowseTreeItem(u32, void*, const char*, int, int, u32) { return nullptr; }
// The out value is not written, so a caller must not read it after this 0.
int GetBrowseTreeSelection(u32, u32*) { return 0; }
void ClearBrowseFileList(u32) {}
void AddBrowseFileRow(u32, const char*, const char*, const char*, int, u32) {}
void InsertSearchRow(u32, u32, const char*, const char*, const char*, const char*, const char*, int, u32) {}
void UpdateResultCountLabel() {}
void UpdateSelectionSizeLabel() {}
u16 LookUpFileIcon(const char*) { return 0; }
// Progress is traced, but SetDownloadRowDone is silent: a test cannot see a row finish through the
// trace.
void UpdateDownloadRowProgress(u32 index, u32 seconds) { Trace("UpdateDownloadRowProgress %u %u", index, seconds); }
void UpdateUploadRowProgress(u32 index, u32 seconds) { Trace("UpdateUploadRowProgress %u %u", index, seconds); }
void SetDownloadRowDone(u32) {}
// Answers 1 where EnsureShareFolders answers 0. Neither touches the disk.
int EnsureDownloadFolder() {
  Trace("EnsureDownloadFolder");
  return 1;
}
void RedrawResultTabButtons() {}
void ShowServerInfoBalloon(u32) {}
void ResetSearchButton() {}
