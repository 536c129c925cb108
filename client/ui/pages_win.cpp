// The pages of the tab control. Pages are not windows: every page control is a
// child of the tab control, and showing a page shows its controls and hides the
// others. Tabs 0..4 are the fixed pages; tabs 5..12 show one result slot each.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "client/engine/browse_views.h"
#include "client/engine/helpers.h"
#include "client/engine/result_slots.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"
#include "client/ui/list_rows.h"
#include "client/ui/ui_handlers.h"
#include "client/ui/web_views.h"

// Switches the pages by showing and hiding child controls of the tab control. A change of tab
// arrives in OnMainNotify, goes to ShowTabPage, and ends in ShowFixedPage for tabs below
// FIXED_PAGES or in ShowResultTab for the others. Result tabs find their slot through tabSlotMap,
// and the slot's mode decides between the search list and the browse list with its folder tree.
// The two label updates look up the slot from the selected tab, so the tab must be selected before
// its page is shown.
TabSlotMap tabSlotMap = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

namespace {

const u32 MB = 1048576;

// A null handle is skipped, so pages can be switched while some controls do not exist.
void Show(HWND w) {
  if (w) ShowWindow(w, SW_SHOW);
}
void Hide(HWND w) {
  if (w) ShowWindow(w, SW_HIDE);
}
// Hidden and shown again, so that a control already on show is drawn afresh.
void Reshow(HWND w) {
  Hide(w);
  Show(w);
}
void ShowEdit(EditBox& e) { Show(e.window); }
// Goes through EditBox::Hide instead of hiding the window directly; ShowEdit needs only the
// window.
void HideEdit(EditBox& e) {
  if (e.window) e.Hide();
}

void FocusSearch() {
  if (searchEdit.window) SetFocus(searchEdit.window);
}

// Gives -1 without a tab control, the same value TCM_GETCURSEL returns when nothing is selected.
int SelectedTab() { return tabControl ? static_cast<int>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0)) : -1; }

// The slot of the selected result tab, or 0xFFFF on a fixed page or a tab without one.
u32 SelectedSlot() {
  int t = SelectedTab();
  if (t < static_cast<int>(FIXED_PAGES) || t >= static_cast<int>(MAX_TABS)) return NONE_INDEX;
  // Tab 6 reads entry 1; if that holds 3, the answer is slot 3.
  u32 s = tabSlotMap[t - FIXED_PAGES];
  return s < RESULT_SLOTS ? s : NONE_INDEX;
}

// ---- which controls belong to which page ----

HWND* const page0Buttons[] = {&backButton, &forwardButton, &stopButton, &homeButton, &refreshButton};
// The tables hold the addresses of the handle variables, not the handles, so they can be set up
// before any control exists and read the current handle at each use.
HWND* const page1Controls[] = {&serverListView, &categoryListView, &friendListView, &titleSearchButton,
                               &reloadListButton, &ownServerButton, &idCombo, &browseByIdButton};
HWND* const page3Controls[] = {&downloadListView, &removeFinishedButton, &openDownloadFolderButton};
HWND* const page4Controls[] = {&uploadListView, &clearUploadsButton};
EditBox* const settingsEdits[] = {&downloadFolderEdit, &shareFolder1Edit, &shareFolder2Edit, &shareFolder3Edit,
                                  &serverTitleEdit};
HWND* const sharedResultControls[] = {&resultFilterButton, &browseFilterButton, &refreshListButton,
                                      &countLabel, &countIcon, &selectionLabel, &selectionIcon};

// Says whether a window belongs to another page or is one of the settings edits. A control added
// to another page must be entered in that page's table, or ShowSettingsPage takes it for its own
// and shows it among the settings.
bool IsKnownOutsideSettings(HWND w) {
  if (w == PortalViewWindow()) return true;
  for (HWND* h : page0Buttons)
    if (*h == w) return true;
  for (HWND* h : page1Controls)
    if (*h == w) return true;
  for (HWND* h : page3Controls)
    if (*h == w) return true;
  for (HWND* h : page4Controls)
    if (*h == w) return true;
  for (HWND* h : sharedResultControls)
    if (*h == w) return true;
  for (u32 i = 0; i < RESULT_SLOTS; ++i)
    if (resultLists[i] == w || browseLists[i] == w || folderTrees[i] == w) return true;
  EditBox* const otherEdits[] = {&serverFilterEdit, &resultFilterEdit, &browseFilterEdit};
  for (EditBox* e : otherEdits)
    if (e->window == w) return true;
  // The settings edits count as known because ShowSettingsPage has already handled them through
  // their EditBox.
  for (EditBox* e : settingsEdits)
    if (e->window == w) return true;
  return false;
}

// The settings page holds many frames, notes and marks of its own: it is every child
// of the tab control that belongs to no other page (the tab strip's own scroll
// arrows excepted). Its edit boxes go through their own handles.
void ShowSettingsPage(bool shown) {
  for (EditBox* e : settingsEdits) shown ? ShowEdit(*e) : HideEdit(*e);
  if (!tabControl) return;
  // The handles are gathered first and shown or hidden afterwards, so the messages ShowWindow
  // sends do not run in the middle of the walk over the siblings. The walk stops at 256 gathered
  // windows.
  HWND found[256];
  int n = 0;
  for (HWND w = GetWindow(tabControl, GW_CHILD); w && n < 256; w = GetWindow(w, GW_HWNDNEXT)) {
    if (IsKnownOutsideSettings(w)) continue;
    char cls[32] = {};
    GetClassNameA(w, cls, sizeof cls);
    // Skips every up-down control that is a direct child; the tab control shows and hides its
    // scroll arrows by itself.
    if (lstrcmpiA(cls, UPDOWN_CLASSA) == 0) continue;
    found[n++] = w;
  }
  for (int i = 0; i < n; ++i) shown ? Show(found[i]) : Hide(found[i]);
}

void ShowPage0(bool shown) {
  HWND portal = PortalViewWindow();
  shown ? Show(portal) : Hide(portal);
  for (HWND* h : page0Buttons) shown ? Show(*h) : Hide(*h);
}
void ShowPage1(bool shown) {
  for (HWND* h : page1Controls) shown ? Show(*h) : Hide(*h);
  shown ? ShowEdit(serverFilterEdit) : HideEdit(serverFilterEdit);
}
void ShowPage3(bool shown) {
  for (HWND* h : page3Controls) shown ? Show(*h) : Hide(*h);
}
void ShowPage4(bool shown) {
  for (HWND* h : page4Controls) shown ? Show(*h) : Hide(*h);
}

// Covers all slots, not just the one on show, so the caller need not know which result tab was
// left.
void HideResultControls() {
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    Hide(resultLists[i]);
    Hide(browseLists[i]);
    Hide(folderTrees[i]);
  }
  HideEdit(resultFilterEdit);
  HideEdit(browseFilterEdit);
  for (HWND* h : sharedResultControls) Hide(*h);
}

// Each call compares the page number, so one page is shown and the others are hidden by the same
// lines. The help balloon appears only on the settings page, at step 0 of that part of the tour.
void ShowFixedPage(int page) {
  if (page == 2 && settings.tourState == TOUR_SETTINGS && tourStep == 0) ShowHelpBalloon(1);
  ShowPage0(page == 0);
  ShowPage1(page == 1);
  ShowSettingsPage(page == 2);
  ShowPage3(page == 3);
  ShowPage4(page == 4);
  HideResultControls();
  HideServerInfoBalloon();
}

// The text is set from the selected tab's slot, not from a slot passed in.
void ReshowLabels() {
  Reshow(countIcon);
  Reshow(countLabel);
  UpdateResultCountLabel();
  Reshow(selectionIcon);
  Reshow(selectionLabel);
  UpdateSelectionSizeLabel();
}

}  // namespace

void ClearTabSlotMap() {
  for (u32& e : tabSlotMap) e = NONE_INDEX;
}

// TCM_SETCURSEL sends no TCN_SELCHANGE, so code that selects a tab itself must also call
// ShowTabPage or ShowResultTab.
void OnMainNotify(NMHDR* header) {
  if (header && header->code == static_cast<UINT>(TCN_SELCHANGE)) ShowTabPage();
}

void ShowTabPage() {
  // Done before any list changes its visibility.
  DrawHeldListsNow();
  FocusSearch();
  if (!tabControl) return;
  int s = SelectedTab();
  int n = static_cast<int>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0));
  if (n <= 0) return;
  // With 6 tabs and a selection of -1, tab 5 is selected. This happens when the last tab is closed
  // while it was selected.
  if (s < 0 || s >= n) {
    s = n - 1;
    SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(s), 0);
  }
  if (s < static_cast<int>(FIXED_PAGES)) ShowFixedPage(s);
  else ShowResultTab(s);
}

// Expects the tab to be selected already and its map entry to be filled. Visits every slot, so the
// lists of the tab shown before are hidden on the way.
void ShowResultTab(i32 tab) {
  DrawHeldListsNow();
  FocusSearch();
  ShowPage0(false);
  // Stays NONE_INDEX for a tab outside the result range, and then every slot's lists are hidden.
  u32 shownSlot = NONE_INDEX;
  if (tab >= static_cast<i32>(FIXED_PAGES) && tab < static_cast<i32>(MAX_TABS)) shownSlot = tabSlotMap[tab - FIXED_PAGES];
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    if (i != shownSlot) {
      Hide(resultLists[i]);
      Hide(browseLists[i]);
      Hide(folderTrees[i]);
    } else if (resultSlots[i].mode == RS_SEARCH) {
      Show(resultLists[i]);
      Hide(browseLists[i]);
      Hide(folderTrees[i]);
      HideEdit(browseFilterEdit);
      Hide(browseFilterButton);
      Hide(refreshListButton);
      ReshowLabels();
      // Hidden and shown again for the same reason as in Reshow, but through the EditBox
      // functions.
      HideEdit(resultFilterEdit);
      ShowEdit(resultFilterEdit);
      Reshow(resultFilterButton);
      HideServerInfoBalloon();
    } else {
      Hide(resultLists[i]);
      Show(browseLists[i]);
      Show(folderTrees[i]);
      HideEdit(resultFilterEdit);
      Hide(resultFilterButton);
      HideEdit(browseFilterEdit);
      ShowEdit(browseFilterEdit);
      Reshow(browseFilterButton);
      Reshow(refreshListButton);
      ReshowLabels();
      // The balloon belongs to browse tabs; the search branch and the fixed pages hide it.
      ShowServerInfoBalloon(i);
    }
  }
  // The remaining fixed pages go after the new lists are up; page 0 was hidden at the start.
  ShowPage1(false);
  ShowSettingsPage(false);
  ShowPage3(false);
  ShowPage4(false);
}

void UpdateResultCountLabel() {
  u32 s = SelectedSlot();
  if (s == NONE_INDEX) return;
  const ResultSlot& r = resultSlots[s];
  // Folder rows sit in the same list as the files but are not counted: 120 rows with 20 folder
  // rows give 100.
  int count = r.mode == RS_BROWSE ? ListRowCount(browseLists[s]) - static_cast<int>(r.folderRowCount)
                                  : ListRowCount(resultLists[s]);
  char text[48];
  std::snprintf(text, sizeof text, " %d      ", count);
  if (countLabel) SetWindowTextA(countLabel, text);
}

// Shows the number of selected files and their total size. Three files of 700000 bytes make
// 2100000, which is at least 1048576, so the label reads 3 (2Mb); a single file of 500000 bytes
// reads 1 (488Kb). Division drops the remainder.
void UpdateSelectionSizeLabel() {
  u32 s = SelectedSlot();
  if (s == NONE_INDEX) return;
  const ResultSlot& r = resultSlots[s];
  bool browse = r.mode == RS_BROWSE;
  HWND list = browse ? browseLists[s] : resultLists[s];
  int files = 0;
  u64 total = 0;
  if (list) {
    for (int row = ListNextSelected(list, -1); row >= 0; row = ListNextSelected(list, row)) {
      u32 data = ListItemData(list, row);
      // Folder rows carry a tag in their item data instead of a record index, so they add neither
      // to the count nor to the size.
      if (data >= FOLDER_ROW_TAG) continue;
      ++files;
      // The index is checked because the slot may have no records, or fewer than the row's data
      // calls for.
      if (r.records && data < r.recordCount) total += r.records[data].fileSize;
    }
  }
  // A search list holds no folder rows, so the control's own selection count will do.
  int count = browse ? files : (list ? static_cast<int>(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0)) : 0);
  char number[THOUSANDS_TEXT_SIZE];
  FormatThousands(number, total < MB ? total / 1024 : total / MB);
  char text[64];
  std::snprintf(text, sizeof text, total < MB ? " %d (%sKb)      " : " %d (%sMb)      ", count, number);
  if (selectionLabel) SetWindowTextA(selectionLabel, text);
}

int GetBrowseSelectionKind(u32 slot) {
  if (slot >= RESULT_SLOTS || !browseLists[slot]) return 0;
  HWND list = browseLists[slot];
  int kind = 0;
  // Relies on the folder rows standing first. With 3 folder rows and rows 1 and 3 selected, row 1
  // sets the kind to 1 and row 3 returns 2 at once.
  for (int row = ListNextSelected(list, -1); row >= 0; row = ListNextSelected(list, row)) {
    if (static_cast<u32>(row) >= resultSlots[slot].folderRowCount) return 2;
    kind = 1;
  }
  return kind;
}
