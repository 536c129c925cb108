// A hidden main window with the tab control and the page controls the pages and
// transfer rows work on, put into the interface's globals; list rows read back.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"
#include "client/ui/main_window.h"

// Gives page tests a real but hidden window: a tab control with the five fixed pages, the transfer
// lists and a progress bar, stored in the same globals the interface code uses. Derived fixtures
// call this set-up first and then add their own controls with the helpers. The record tables point
// into arrays inside the fixture object, so the tear-down has to drop those pointers, free the
// slots and clear the window handles before the next test. The free functions read lists and
// labels back through window messages, so tests compare what the controls really hold.
struct ListRow {
  u32 param;
  int image;
  std::vector<std::string> cells;
};

// Returns the rows in the order shown, each with its parameter, image and the first columns cells.
// A caller that needs cell 7 must ask for 8. Cell text is cut at 259 characters.
inline std::vector<ListRow> ReadRows(HWND list, int columns) {
  std::vector<ListRow> rows;
  int n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < n; ++r) {
    LVITEMA item = {};
    item.mask = LVIF_PARAM | LVIF_IMAGE;
    item.iItem = r;
    SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    ListRow row{static_cast<u32>(item.lParam), item.iImage, {}};
    for (int c = 0; c < columns; ++c) {
      char text[260] = {};
      LVITEMA cell = {};
      cell.iSubItem = c;
      cell.pszText = text;
      cell.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&cell));
      row.cells.push_back(text);
    }
    rows.push_back(row);
  }
  return rows;
}

inline std::string WindowText(HWND w) {
  char text[256] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// Looks at the window's own style bit. IsWindowVisible also asks the parents, and since the main
// window is never shown it would answer false for each control in it.
inline bool Visible(HWND w) { return (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; }

class PagesFixture : public testing::Test {
 protected:
  static const int DOWNLOAD_COLUMNS = 9;
  static const int UPLOAD_COLUMNS = 8;

  void SetUp() override {
    // The tab, list view and progress classes must be registered before the windows below are
    // created.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    moduleInstance = GetModuleHandleA(nullptr);
    mainWindow = CreateWindowA("static", "main", WS_OVERLAPPEDWINDOW, 0, 0, 810, 600, nullptr, nullptr,
                               moduleInstance, nullptr);
    ASSERT_TRUE(mainWindow);
    tabControl = Child(mainWindow, WC_TABCONTROLA, WS_CLIPSIBLINGS, 0, 36, 800, 500);
    // These take indexes 0 to 4, so the first tab appended by a test gets index 5.
    const char* tabs[] = {"메인    ", "서버리스트    ", "설정    ", "다운로드상태    ", "전송상태    "};
    for (const char* t : tabs) AppendTab(t);
    downloadListView = List({"ID", "파일이름", "크기", "받은량", "속도(cps)", "비율", "남은시간", "상태", "위치"});
    uploadListView = List({"ID", "파일이름", "크기", "전송량", "속도(cps)", "비율", "남은시간", "상태"});
    searchProgress = Child(mainWindow, PROGRESS_CLASSA, PBS_SMOOTH, 10, 24, 310, 8);
    SendMessageA(searchProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    records.downloads = downloads_;
    records.uploads = uploads_;
    records.downloadCount = records.uploadCount = 0;
    for (ResultSlot& s : resultSlots) {
      // A cleared tabNumber would be 0, which means the first result tab; NONE_INDEX marks a slot
      // without a tab.
      s = ResultSlot{};
      s.tabNumber = NONE_INDEX;
    }
    ClearTabSlotMap();
  }

  void TearDown() override {
    // Slots are freed before they are overwritten, since clearing them first would lose what they
    // hold.
    for (u32 i = 0; i < RESULT_SLOT_COUNT; ++i) FreeResultSlot(i);
    for (ResultSlot& s : resultSlots) s = ResultSlot{};
    records = RecordTables{};
    EditBox* edits[] = {&searchEdit, &resultFilterEdit, &browseFilterEdit, &serverFilterEdit, &downloadFolderEdit,
                        &shareFolder1Edit, &shareFolder2Edit, &shareFolder3Edit, &serverTitleEdit};
    for (EditBox* e : edits) e->Destroy();
    DestroyWindow(mainWindow);  // takes every control with it
    // The windows are gone by now, and a handle left in a global would point the next test at a
    // dead window. A control handle added to the set-up of a derived fixture belongs in this list
    // too.
    HWND* handles[] = {&tabControl, &downloadListView, &uploadListView, &searchProgress, &backButton,
                       &forwardButton, &stopButton, &homeButton, &refreshButton, &serverListView,
                       &categoryListView, &friendListView, &titleSearchButton, &reloadListButton,
                       &ownServerButton, &idCombo, &browseByIdButton, &removeFinishedButton,
                       &openDownloadFolderButton, &clearUploadsButton, &resultFilterButton, &browseFilterButton,
                       &refreshListButton, &countLabel, &countIcon, &selectionLabel, &selectionIcon, &mainWindow};
    for (HWND* h : handles) *h = nullptr;
    for (u32 i = 0; i < RESULT_SLOTS; ++i) resultLists[i] = browseLists[i] = folderTrees[i] = nullptr;
  }

  HWND Child(HWND parent, const char* cls, DWORD style, int x, int y, int w, int h, const char* text = nullptr) {
    HWND c = CreateWindowA(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr, moduleInstance,
                           nullptr);
    // EXPECT is used because googletest's ASSERT macros return without a value and do not compile
    // in a function that returns a handle.
    EXPECT_TRUE(c) << cls;
    return c;
  }

  HWND List(std::vector<const char*> columns) {
    HWND list = Child(tabControl, WC_LISTVIEWA, LVS_REPORT, 4, 58, 700, 300);
    for (size_t i = 0; i < columns.size(); ++i) {
      LVCOLUMNA col = {};
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      col.pszText = const_cast<char*>(columns[i]);
      col.cx = 80;
      col.iSubItem = static_cast<int>(i);
      SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&col));
    }
    return list;
  }

  // Inserting at the current count appends, and the result is the index of the new tab: 5 for the
  // first one after the fixed pages.
  int AppendTab(const char* text) {
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(text);
    int n = static_cast<int>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0));
    return static_cast<int>(SendMessageA(tabControl, TCM_INSERTITEMA, n, reinterpret_cast<LPARAM>(&item)));
  }

  // A row as the inserting commands make it: id, image and the record index.
  void PutRow(HWND list, u32 index, const char* id, const char* status = "") {
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    // The row count is the index after the last row, so the new row is appended. The returned
    // position is then used to set the status cell.
    item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>(id);
    item.lParam = static_cast<LPARAM>(index);
    int row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    LVITEMA cell = {};
    cell.iSubItem = 7;
    cell.pszText = const_cast<char*>(status);
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&cell));
  }

  // Exactly these rows of a list selected.
  void SelectRows(HWND list, std::vector<int> rows) {
    LVITEMA none = {};
    none.stateMask = LVIS_SELECTED;
    // state is 0 under the selection mask, so this clears the whole selection first; rows chosen
    // by an earlier call would otherwise stay selected.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    for (int r : rows) {
      LVITEMA item = {};
      item.stateMask = LVIS_SELECTED;
      item.state = LVIS_SELECTED;
      SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
    }
  }

  // Overwrites record i completely but raises the count each time, so a test that fills the same
  // index again has to reset downloadCount itself.
  DownloadRecord& PutDownload(u32 i, const char* uploader, const char* name, u16 state) {
    DownloadRecord& d = records.downloads[i];
    d = DownloadRecord{};
    CopyText(d.uploaderId, uploader);
    CopyText(d.fileName, name);
    d.state = state;
    ++records.downloadCount;
    return d;
  }
  UploadRecord& PutUpload(u32 i, const char* downloader, const char* name, u16 state) {
    UploadRecord& u = records.uploads[i];
    u = UploadRecord{};
    CopyText(u.downloaderId, downloader);
    CopyText(u.fileName, name);
    u.state = state;
    ++records.uploadCount;
    return u;
  }

  // googletest makes a new fixture object for each test, so these arrays start out zeroed every
  // time.
  DownloadRecord downloads_[MAX_DOWNLOADS] = {};
  UploadRecord uploads_[MAX_UPLOADS] = {};
};
