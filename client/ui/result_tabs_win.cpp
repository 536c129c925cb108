// The search and browse tabs: starting a search, browsing a user by id, closing a
// result tab with the renumbering of the later ones, and the three list filters.
#include "client/ui/result_tabs.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/engine/app_state.h"
#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_network.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_browse.h"
#include "client/engine/search_probes.h"
#include "client/engine/server_list.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/list_rows.h"
#include "client/ui/main_layout.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"
#include "client/ui/ui_handlers.h"

namespace {

// Opens, closes and filters result tabs, keeping three things in step: the tabs in the control,
// the entries of tabSlotMap and the tabNumber of each slot. StartSearch and OpenBrowseTab take a
// slot with AllocResultSlot, append the tab at the same index and then send their request to the
// central server. CloseCurrentResultTab undoes this and renumbers the tabs behind the closed one.
// The three filters share MoveMatches, which lifts matching rows to the top of a list instead of
// removing the others.
const u32 SEARCH_WORD_MIN = 3;
const u32 SEARCH_WORD_MAX = 50;
const int FILTER_HIDE_ROWS = 300;
const char TOO_MANY_TABS[] = "검색 결과창이 너무 많습니다. 결과창을 닫고 재검색 하세요";

// The text goes in as an argument, so a percent sign in it is not taken for a format.
void Warn(const char* text) { ShowOwnedMessage(mainWindow, "경고", "%s", text); }

int TabCount() { return static_cast<int>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0)); }
int SelectedTab() { return static_cast<int>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0)); }

// Appends a result tab "<text>     " (the owner-drawn tab keeps the spaces for its
// close box), selects it and shows it.
void AppendResultTab(int tab, const char* text) {
  char caption[160];
  std::snprintf(caption, sizeof caption, "%s     ", text);
  TCITEMA item = {};
  item.mask = TCIF_TEXT;
  item.pszText = caption;
  SendMessageA(tabControl, TCM_INSERTITEMA, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
  // The selection comes before ShowResultTab, whose labels look up the slot through the selected
  // tab. The map entry must exist by now, so AllocResultSlot has to run first.
  SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  ShowResultTab(tab);
}

// The slot of a result tab at `tab`, or NONE_INDEX.
u32 SlotOfTab(int tab) {
  if (tab < static_cast<int>(FIXED_PAGES) || tab >= static_cast<int>(MAX_TABS)) return NONE_INDEX;
  u32 slot = tabSlotMap[tab - static_cast<int>(FIXED_PAGES)];
  return slot < RESULT_SLOTS ? slot : NONE_INDEX;
}

// Changes only the bytes a to z. Filter and cell text both pass through here, so ASCII case is
// ignored and other bytes must match exactly.
void UpperAscii(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// Moves every row from `first` on whose column `tested` holds the upper-cased filter
// to `top`, in one pass that visits each row once; `mark` learns each moved row's data.
template <typename Mark>
void MoveMatches(HWND list, const char* filter, int first, int top, int tested, int lastColumn, Mark mark) {
  int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  // Long lists are hidden while the rows move; the caller shows them again.
  if (rows >= FILTER_HIDE_ROWS) ShowWindow(list, SW_HIDE);
  // Each move inserts one row above and deletes one at i + 1, so the row count and the rows after
  // i stay put. With A B C D and matches B and D, the list becomes B A C D and then D B A C: later
  // matches end up on top.
  for (int i = first; i < rows; ++i) {
    std::string text = ListCellText(list, i, tested);
    // For an empty cell this points at the terminating zero, and the loop ends at once.
    UpperAscii(&text[0]);
    if (!std::strstr(text.c_str(), filter)) continue;
    char name[256] = {};
    LVITEMA item = {};
    // Text, image and item data move with the row; the selection state is not asked for, so a
    // moved row comes back unselected.
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = i;
    item.pszText = name;
    item.cchTextMax = sizeof name;
    SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // Marks go by item data, since row numbers change with every move.
    mark(static_cast<u32>(item.lParam));
    item.iItem = top;
    item.iSubItem = 0;
    int at = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // The matched row now sits one further down.
    for (int c = 1; c <= lastColumn; ++c) ListSetCell(list, at, c, ListCellText(list, i + 1, c).c_str());
    SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(i + 1), 0);
  }
}

// The filter edit's text, upper-cased; false (focus to the search edit) when empty.
bool ReadFilter(EditBox& edit, char* filter) {
  // The caller's buffer must hold 128 bytes. An empty filter is refused because strstr finds an
  // empty string in every row, which would move and mark the whole list.
  filter[0] = 0;
  edit.GetText(filter, 128);
  if (!filter[0]) {
    SetFocus(searchEdit.window);
    return false;
  }
  UpperAscii(filter);
  return true;
}

void SendPeerAddressRequest(u16 slot, const char* id) {
  // The packet is filled in place and then flushed; when no room is given for it, nothing is sent.
  if (u8* p = AppendCentralPacket(PK_PEER_ADDRESS_REQUEST_SIZE)) {
    FillPeerAddressRequest(p, slot, id);
    FlushCentralSend();
  }
}

}  // namespace

// The focused edit decides what Enter does; with the focus elsewhere the key has no effect here.
void OnEnterKey(WPARAM key) {
  if (key != VK_RETURN || IsExiting()) return;
  HWND focus = GetFocus();
  if (!focus) return;
  if (focus == searchEdit.window) {
    // Checked here because StartSearch would stop the running search instead of starting a new
    // one.
    if (searchState.searching) Warn("검색을 종료 하시고 재 검색을 하세요");
    else StartSearch();
  } else if (focus == resultFilterEdit.window) {
    FilterSearchResults();
  } else if (focus == browseFilterEdit.window) {
    FilterBrowseFiles();
  } else if (focus == serverFilterEdit.window) {
    FilterServerList();
  }
}

// Works as a switch: called during a search, it stops that search. Otherwise the word passes all
// its tests before a slot is taken.
void StartSearch() {
  if (!engineGlobals.loggedIn) return;
  if (searchState.searching) {
    StopSearch();
    return;
  }
  searchEdit.GetText(searchWord, sizeof searchWord);
  searchWord[sizeof searchWord - 1] = 0;
  TrimSpaces(searchWord);
  searchEdit.SetText(searchWord);
  // The word tests run on a copy without spaces, so a listed word cannot slip by as "a b c". The
  // word sent keeps its inner spaces.
  char tested[sizeof searchWord];
  CopyText(tested, searchWord);
  RemoveAllSpaces(tested);
  // This tour step ends with the first attempt, even if the word is refused below.
  if (settings.tourState == TOUR_SEARCH_HELP) {
    HideHelpBalloon();
    settings.tourState = TOUR_SETTINGS;
    SaveSettings();
  }
  if (IsForbiddenQuery(tested)) {
    ShowOwnedMessage(mainWindow, "경고", "'%s'로는 검색하실 수 없습니다.", searchWord);
    searchWord[0] = 0;
    searchEdit.SetText("");
    SetFocus(searchEdit.window);
    return;
  }
  if (const char* group = FindBlockedQueryGroup(tested)) {
    ShowOwnedMessage(mainWindow, "경고", "'%s'는 '%s'에서\r\n\r\n검색을 중지한 검색어 입니다.", searchWord, group);
    return;
  }
  // Counts bytes, not characters. In a two-byte Korean code page one syllable is 2 bytes and
  // fails, two are 4 and pass, just as three letters do.
  size_t length = std::strlen(searchWord);
  if (length < SEARCH_WORD_MIN || length > SEARCH_WORD_MAX) {
    Warn("검색은 영어3자 한글2자 이상 50자 이하 이어야 합니다.");
    SetFocus(searchEdit.window);
    return;
  }
  // The tab count is also the index of the tab to be appended: with only the five fixed tabs the
  // new one is 5. At MAX_TABS no slot is taken at all.
  int tab = TabCount();
  if (tab >= static_cast<int>(MAX_TABS) || !AllocResultSlot(tab, RS_SEARCH, nullptr)) {
    Warn(TOO_MANY_TABS);
    SetFocus(searchEdit.window);
    return;
  }
  SetWindowTextA(searchButton, "검색중지");
  InvalidateRect(searchButton, nullptr, TRUE);
  AppendResultTab(tab, searchWord);
  ResetSearch();
  // By now the tab is up and searchSlot names its slot, so there is a place for the hits before
  // the request goes out.
  if (u8* p = AppendCentralPacket(PK_SEARCH_TARGETS_FIRST_SIZE)) {
    FillSearchTargetsFirst(p, searchWord);
    FlushCentralSend();
  }
  SetSearchProgress(0, 0);
}

// Reserves a slot but does not create the tab; the caller must append it at the same index. A slot
// is free when its tabNumber is NONE_INDEX, and the first free one is taken.
int AllocResultSlot(i32 tab, u32 mode, const char* ownerId) {
  // Result tabs stand at 5..12 only.
  if (tab < static_cast<i32>(FIXED_PAGES) || tab >= static_cast<i32>(MAX_TABS)) return 0;
  u32 slot = NONE_INDEX;
  for (u32 i = 0; i < RESULT_SLOT_COUNT && slot == NONE_INDEX; ++i)
    if (resultSlots[i].tabNumber == NONE_INDEX) slot = i;
  if (slot == NONE_INDEX) return 0;
  // Tab 7 gives entry 2. The map leads from the entry to the slot and tabNumber leads back, so
  // both must change together; tabNumber holds the entry, not the tab index.
  u32 entry = static_cast<u32>(tab) - FIXED_PAGES;
  ResultSlot& s = resultSlots[slot];
  tabSlotMap[entry] = slot;
  s.tabNumber = entry;
  s.mode = mode;
  s.folderRowCount = 0;
  s.recordCount = 0;
  if (mode == RS_SEARCH) {
    s.ownerId[0] = 0;
    SendMessageA(resultLists[slot], LVM_DELETEALLITEMS, 0, 0);
    if (AllocResultRecords(slot, SEARCH_RESULTS)) {
      // Moved to the new slot only once the records are there.
      searchSlot = slot;
      return 1;
    }
    // Without its records the slot is given back; the last search keeps its slot.
    s.tabNumber = NONE_INDEX;
    tabSlotMap[entry] = NONE_INDEX;
    return 0;
  }
  CopyText(s.ownerId, ownerId ? ownerId : "");
  // The controls are reused from tab to tab, so rows and folders of an earlier browse are removed.
  SendMessageA(browseLists[slot], LVM_DELETEALLITEMS, 0, 0);
  SendMessageA(folderTrees[slot], TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  s.browseState = BS_RECEIVING;
  RECT client = {};
  GetClientRect(mainWindow, &client);
  // A client area of 1000 by 700 gives a list from 260 to 996 and 536 high, with the tree to its
  // left from 4 to 256.
  MoveWindow(browseLists[slot], 260, 58, client.right - 264, client.bottom - 164, TRUE);
  MoveWindow(folderTrees[slot], 4, 58, 252, client.bottom - 164, TRUE);
  ResetBrowseLayout(slot);
  return 1;
}

void BrowseIdFromCombo() {
  char id[USER_ID_SIZE - 1] = {};
  GetWindowTextA(idCombo, id, sizeof id);
  if (!id[0]) return;
  OpenBrowseTab(id);
  if (IsExiting()) return;  // the refusal's box may have outlasted the program
  PushIdHistory(id);
  // Deleting entry 0 moves the rest up, so repeating it empties the list. Once the list is empty,
  // further deletes only return an error.
  for (u32 i = 0; i < ID_HISTORY_SIZE; ++i) SendMessageA(idCombo, CB_DELETESTRING, 0, 0);
  for (u32 i = 0; idHistory && i < ID_HISTORY_SIZE; ++i)
    if (idHistory[i][0]) SendMessageA(idCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(idHistory[i]));
}

// Closing the old tab clears the ownerId of its slot, so id must not point into that field. The
// comparison is case-sensitive.
void OpenBrowseTab(const char* id) {
  for (u32 i = 0; i < RESULT_SLOT_COUNT; ++i) {
    const ResultSlot& s = resultSlots[i];
    if (s.tabNumber == NONE_INDEX || s.mode != RS_BROWSE || std::strcmp(s.ownerId, id) != 0) continue;
    int tab = static_cast<int>(s.tabNumber + FIXED_PAGES);
    // CloseCurrentResultTab works on the selected tab, so the old one is selected and shown first.
    // Closing it before counting the tabs also frees a place when all are taken.
    SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    ShowResultTab(tab);
    CloseCurrentResultTab();
    break;
  }
  int tab = TabCount();
  if (tab >= static_cast<int>(MAX_TABS) || !AllocResultSlot(tab, RS_BROWSE, id)) {
    Warn(TOO_MANY_TABS);
    SetFocus(searchEdit.window);
    return;
  }
  AppendResultTab(tab, id);
  SendPeerAddressRequest(static_cast<u16>(tabSlotMap[tab - FIXED_PAGES]), id);
}

u32 GetCurrentResultSlot() { return SlotOfTab(SelectedTab()); }

u32 GetCurrentFilledSlot() {
  u32 slot = GetCurrentResultSlot();
  return slot != NONE_INDEX && HasResultRecords(slot) ? slot : NONE_INDEX;
}

// Does nothing on a fixed page. Only the tab of the search now running is refused; older search
// tabs can be closed meanwhile.
void CloseCurrentResultTab() {
  int tab = SelectedTab();
  u32 slot = SlotOfTab(tab);
  if (slot == NONE_INDEX) return;
  ResultSlot& s = resultSlots[slot];
  if (s.mode == RS_SEARCH && searchState.searching && slot == searchSlot) {
    Warn("검색중인 창은 닫을 수 없습니다.");
    return;
  }
  // No packet of the old browse may reach a later tab of this slot.
  for (u32 i = 0; i < PEER_SLOTS; ++i)
    if (GetOutboundMode(i) == MODE_BROWSE && GetOutboundIndex(i) == slot) CloseOutboundConnection(i);
  DrawHeldListsNow();
  HWND controls[] = {resultLists[slot], browseLists[slot], folderTrees[slot]};
  for (HWND c : controls) ShowWindow(c, SW_HIDE);
  // Releases the slot for AllocResultSlot, after its connections are closed and its controls
  // hidden.
  s.tabNumber = NONE_INDEX;
  s.ownerId[0] = 0;
  SendMessageA(resultLists[slot], LVM_DELETEALLITEMS, 0, 0);
  SendMessageA(browseLists[slot], LVM_DELETEALLITEMS, 0, 0);
  SendMessageA(folderTrees[slot], TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  u32 entry = static_cast<u32>(tab) - FIXED_PAGES;
  tabSlotMap[entry] = NONE_INDEX;
  SendMessageA(tabControl, TCM_DELETEITEM, static_cast<WPARAM>(tab), 0);
  FreeResultSlot(slot);
  // Closes the gap. With slots 3, 0, 5 on tabs 5 to 7, closing tab 6 moves slot 5 to entry 1 and
  // sets its tabNumber to 1, which matches the index its tab now has.
  for (u32 k = entry; k + 1 < RESULT_SLOTS; ++k) {
    tabSlotMap[k] = tabSlotMap[k + 1];
    if (tabSlotMap[k] < RESULT_SLOTS) resultSlots[tabSlotMap[k]].tabNumber = k;
  }
  // The shift copies the last entry down but leaves the original behind, so it is cleared here.
  tabSlotMap[RESULT_SLOTS - 1] = NONE_INDEX;
  // The next tab has moved to the closed one's index and is selected. If the closed tab was the
  // last, ShowTabPage falls back to the new last tab.
  if (tab < TabCount()) SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  ShowTabPage();
}

// Turns tabNumber back into a tab index, so 2 becomes tab 7, and selects it because the close
// works on the selection.
void CloseResultTabOfSlot(u32 slot) {
  if (slot >= RESULT_SLOT_COUNT || resultSlots[slot].tabNumber == NONE_INDEX) return;
  int tab = static_cast<int>(resultSlots[slot].tabNumber + FIXED_PAGES);
  SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  CloseCurrentResultTab();
}

void FilterSearchResults() {
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return;
  char filter[128];
  if (!ReadFilter(resultFilterEdit, filter)) return;
  // Marks left by an earlier filter are cleared before new ones are set.
  ClearResultMarks(slot);
  ResultSlot& s = resultSlots[slot];
  // Tests the name in column 1 and carries the cells up to column 4. A matching record that is
  // MARK_QUEUED keeps that mark.
  MoveMatches(resultLists[slot], filter, 0, 0, 1, 4, [&](u32 index) {
    if (index < s.recordCount && s.records[index].mark != MARK_QUEUED) s.records[index].mark = MARK_FILTERED;
  });
  // MoveMatches may have hidden the list; it is shown again only if its tab is still the selected
  // one.
  if (GetCurrentResultSlot() == slot) ShowWindow(resultLists[slot], SW_SHOW);
}

void FilterBrowseFiles() {
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return;
  char filter[128];
  if (!ReadFilter(browseFilterEdit, filter)) return;
  ClearResultMarks(slot);
  ResultSlot& s = resultSlots[slot];
  int folders = static_cast<int>(s.folderRowCount);
  // Starts below the folder rows and inserts there too, so the folders stay on top. The file count
  // and GetBrowseSelectionKind depend on that order.
  MoveMatches(browseLists[slot], filter, folders, folders, 0, 2, [&](u32 index) {
    if (index < s.recordCount && s.records[index].mark != MARK_QUEUED) s.records[index].mark = MARK_FILTERED;
  });
  if (GetCurrentResultSlot() == slot) ShowWindow(browseLists[slot], SW_SHOW);
}

void FilterServerList() {
  char filter[128];
  if (!ReadFilter(serverFilterEdit, filter)) return;
  ClearServerRowMarks();
  // The item data is an index into serverList.rows, checked since the table may be absent or
  // shorter.
  MoveMatches(serverListView, filter, 0, 0, 1, 4, [&](u32 index) {
    if (serverList.rows && index < serverList.rowCount) serverList.rows[index].filterMark = 1;
  });
  // The server list belongs to page 1, and showing it elsewhere would lay it over another page.
  if (SelectedTab() == 1) ShowWindow(serverListView, SW_SHOW);
}

void FocusSearchEdit() { SetFocus(searchEdit.window); }
void RedrawTabStrip() { InvalidateRect(tabControl, nullptr, TRUE); }

// Resets only the stored layout; the controls themselves are not moved here.
void ResetBrowseLayout(u32 slot) {
  if (slot >= RESULT_SLOTS) return;
  browseLayouts[slot].list = BROWSE_LIST_LAYOUT;
  browseLayouts[slot].tree = FOLDER_TREE_LAYOUT;
}

// Only marks the buttons for repainting; the drawing follows when their paint messages are
// handled.
void RedrawResultTabButtons() {
  HWND buttons[] = {resultFilterButton, browseFilterButton, refreshListButton};
  for (HWND b : buttons) InvalidateRect(b, nullptr, TRUE);
}
